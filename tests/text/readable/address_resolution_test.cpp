// Link addresses made absolute: the resolution examples of RFC 3986 (5.4.1
// and 5.4.2) as the URL Standard resolves them, then the way it writes an
// address out, and what cannot be an address.
#include "text/readable/address_resolution.h"
#include "text/readable/url_parser.h"

#include <gtest/gtest.h>

#include <string_view>
#include <utility>

using quillan::text::readable::BaseAddress;
using quillan::text::readable::parseUrl;
using quillan::text::readable::resolveAddress;

namespace {

using namespace std::string_view_literals;

constexpr std::string_view kBase = "http://a/b/c/d;p?q";

constexpr std::pair<std::string_view, std::string_view> kNormal[] = {
    {"g:h", "g:h"},
    {"g", "http://a/b/c/g"},
    {"./g", "http://a/b/c/g"},
    {"g/", "http://a/b/c/g/"},
    {"/g", "http://a/g"},
    {"//g", "http://g/"},
    {"?y", "http://a/b/c/d;p?y"},
    {"g?y", "http://a/b/c/g?y"},
    {"#s", "http://a/b/c/d;p?q#s"},
    {"g#s", "http://a/b/c/g#s"},
    {"g?y#s", "http://a/b/c/g?y#s"},
    {";x", "http://a/b/c/;x"},
    {"g;x", "http://a/b/c/g;x"},
    {"g;x?y#s", "http://a/b/c/g;x?y#s"},
    {"", "http://a/b/c/d;p?q"},
    {".", "http://a/b/c/"},
    {"./", "http://a/b/c/"},
    {"..", "http://a/b/"},
    {"../", "http://a/b/"},
    {"../g", "http://a/b/g"},
    {"../..", "http://a/"},
    {"../../", "http://a/"},
    {"../../g", "http://a/g"},
};

constexpr std::pair<std::string_view, std::string_view> kAbnormal[] = {
    {"../../../g", "http://a/g"},
    {"../../../../g", "http://a/g"},
    {"/./g", "http://a/g"},
    {"/../g", "http://a/g"},
    {"g.", "http://a/b/c/g."},
    {".g", "http://a/b/c/.g"},
    {"g..", "http://a/b/c/g.."},
    {"..g", "http://a/b/c/..g"},
    {"./../g", "http://a/b/g"},
    {"./g/.", "http://a/b/c/g/"},
    {"g/./h", "http://a/b/c/g/h"},
    {"g/../h", "http://a/b/c/h"},
    {"g;x=1/./y", "http://a/b/c/g;x=1/y"},
    {"g;x=1/../y", "http://a/b/c/y"},
    {"g?y/./x", "http://a/b/c/g?y/./x"},
    {"g?y/../x", "http://a/b/c/g?y/../x"},
    {"g#s/./x", "http://a/b/c/g#s/./x"},
    {"g#s/../x", "http://a/b/c/g#s/../x"},
    // A special scheme that is the base's own: relative.
    {"http:g", "http://a/b/c/g"},
};

TEST(AddressResolution, TheStandardExamples)
{
    for (const auto &[reference, expected] : kNormal)
        EXPECT_EQ(resolveAddress(BaseAddress(kBase), reference), expected) << "reference: " << reference;
    for (const auto &[reference, expected] : kAbnormal)
        EXPECT_EQ(resolveAddress(BaseAddress(kBase), reference), expected) << "reference: " << reference;
}

TEST(AddressResolution, BasesAndReferencesFromPages)
{
    // A host without a path, a fetched page's query and fragment.
    EXPECT_EQ(resolveAddress(BaseAddress("https://example.org"), "news/today.html"),
              "https://example.org/news/today.html");
    EXPECT_EQ(resolveAddress(BaseAddress("https://example.org?x=1#top"), "#end"), "https://example.org/?x=1#end");
    EXPECT_EQ(resolveAddress(BaseAddress("http://127.0.0.1:8080/docs/a.html"), "../img/b.png"),
              "http://127.0.0.1:8080/img/b.png");
    // Tabs and line breaks inside an address are not part of it.
    EXPECT_EQ(resolveAddress(BaseAddress("http://a/b/"), "x\n/\ty\r.html"), "http://a/b/x/y.html");
    EXPECT_EQ(resolveAddress(BaseAddress(""), "x\ty"), "xy");

    // Without an absolute base, or with one that holds no path, a reference
    // stays as written, without its controls.
    EXPECT_EQ(resolveAddress(BaseAddress(""), "/x"), "/x");
    EXPECT_EQ(resolveAddress(BaseAddress("pages/index.html"), "a.html"), "a.html");
    EXPECT_EQ(resolveAddress(BaseAddress("mailto:someone@example.org"), "a.html"), "a.html");
    EXPECT_EQ(resolveAddress(BaseAddress(""), " my page.html\x01\x7f "), "my page.html");
    EXPECT_EQ(resolveAddress(BaseAddress("file:///home/u/page.html"), "a.html"), "file:///home/u/a.html");
}

// Addresses as the URL Standard writes them out, from the rules of its
// parser: each part percent-encodes its own set, hosts take one form.
constexpr std::pair<std::string_view, std::string_view> kWritten[] = {
    // Leading and trailing controls and spaces dropped, tabs and breaks anywhere.
    {" \x01\x1f http://a/b\tc\n\rd \x00"sv, "http://a/bcd"},
    // Scheme and special host lowercased, default ports dropped, an empty path is "/".
    {"HTTP://User:Pa ss@EXAMPLE.com:80", "http://User:Pa%20ss@example.com/"},
    {"HTTPS://H:0443/", "https://h/"},
    {"http://example.com:8080", "http://example.com:8080/"},
    {"ws://h:80/", "ws://h/"},
    {"foo://Host/", "foo://Host/"},
    {"http://h:/x", "http://h/x"},
    // Path: spaces, controls, non-ASCII, '"', '<', '>', '`', '{', '}', '^' encoded; dot segments in any case.
    {"http://h/a b/\x7f\x01/\xc3\xa4\"<>`{}^|", "http://h/a%20b/%7F%01/%C3%A4%22%3C%3E%60%7B%7D%5E|"},
    {"http://h/a/%2e/b/%2E%2e/c/.%2E", "http://h/a/"},
    {"http:\\\\h\\a\\..\\c", "http://h/c"},
    {"http://h/a%zz%41", "http://h/a%zz%41"},
    // Query: the special set adds "'"; fragment: its own set.
    {"http://h/?a b'\"<>`#f g'\"<>`", "http://h/?a%20b%27%22%3C%3E`#f%20g'%22%3C%3E%60"},
    {"foo://h/?a b'", "foo://h/?a%20b'"},
    // Hosts: percent-decoded, IPv4 in any form, IPv6 compressed, non-ASCII as Punycode.
    {"http://%41.com/", "http://a.com/"},
    {"http://0x7f.1/", "http://127.0.0.1/"},
    {"http://1.2.3/", "http://1.2.0.3/"},
    {"http://[2001:db8:0:0:1:0:0:1]:8080/", "http://[2001:db8::1:0:0:1]:8080/"},
    {"http://[0:0:0:0:0:0:0:0]", "http://[::]/"},
    {"http://[::ffff:192.168.0.1]/", "http://[::ffff:c0a8:1]/"},
    {"https://B\xc3\xbc"
     "cher.example/",
     "https://xn--bcher-kva.example/"},
    {"http://m\xc3\xbcnchen.de/", "http://xn--mnchen-3ya.de/"},
    {"sc://\xc3\xb1.test/", "sc://%C3%B1.test/"},
    {"http://a@b@c/", "http://a%40b@c/"},
    // Opaque paths keep their spaces; file addresses.
    {"mailto:a b@example.org", "mailto:a b@example.org"},
    {"data:text/html,<p>hi there</p>", "data:text/html,<p>hi there</p>"},
    {"file://localhost/etc/x", "file:///etc/x"},
    {"file:c:\\x\\..\\..\\y", "file:///c:/y"},
    {"non-special:/.//p", "non-special:/.//p"},
};

// What no address parser takes: listed as written, controls left out.
constexpr std::string_view kNotAddresses[] = {
    "http://exa mple.com/",
    "http://host:65536/",
    "http://h:x/",
    "http://@/",
    "http://192.168.0.257/",
    "http://1.2.3.4.5/",
    "http://09.1/",
    "http://a%2Fb/",
    "http://[::1.2.3]/",
    "http://[1:2:3:4:5:6:7:8:9]/",
    "http://[::1",
    "a.html",
    "?",
    "#",
};

TEST(AddressResolution, WrittenOutAsTheUrlStandardWritesThem)
{
    for (const auto &[input, expected] : kWritten) {
        EXPECT_EQ(parseUrl(input), std::optional<std::string>(expected)) << "input: " << input;
        EXPECT_EQ(resolveAddress(BaseAddress(""), input), expected) << "input: " << input;
    }
    for (const std::string_view input : kNotAddresses) {
        EXPECT_EQ(parseUrl(input), std::nullopt) << "input: " << input;
        EXPECT_EQ(resolveAddress(BaseAddress(""), input), input);
    }
    // Relative references against bases of every kind.
    EXPECT_EQ(parseUrl("\\x\\y", "http://a/b/c"), "http://a/x/y");
    EXPECT_EQ(parseUrl("\\\\x\\y", "http://a/b/c"), "http://x/y");
    EXPECT_EQ(parseUrl("x y?q r#f g", "http://a/b/"), "http://a/b/x%20y?q%20r#f%20g");
    EXPECT_EQ(parseUrl("//x", "https://a/"), "https://x/");
    EXPECT_EQ(parseUrl("#f", "mailto:y?z"), "mailto:y?z#f");
    EXPECT_EQ(parseUrl("//x", "mailto:y"), std::nullopt);
    EXPECT_EQ(parseUrl("..\\..\\q", "file:///C:/x/y"), "file:///C:/q");
    EXPECT_EQ(parseUrl("/d:/z", "file:///C:/x/y"), "file:///d:/z");
    // A base that is not an address counts as none.
    EXPECT_EQ(parseUrl("HTTP://A/", "not an address"), "http://a/");
    EXPECT_EQ(parseUrl("a.html", "http://exa mple/"), std::nullopt);
}

// Addresses near the edges of what resolve() writes out without the parser
// (plain http(s) addresses and paths, queries and fragments): each must come
// out as the parser alone writes it, whatever the base.
constexpr std::string_view kQuickBases[] = {"",
                                            "http://fakehost/test/page.html",
                                            "https://example.org",
                                            "http://a/b/c/d;p?q#f",
                                            "http://u:p@h:8080/x/y/",
                                            "https://[::1]/a",
                                            "http://0x7f.1/dir/",
                                            "file:///home/u/page.html",
                                            "mailto:x@y",
                                            "foo://Host/a/b",
                                            "not an address"};

constexpr std::string_view kQuickReferences[] = {
    // Hosts: cases, ports, user info, numbers, dots, encodings, non-ASCII.
    "https://example.com", "http://e.com?q", "http://e.com#f", "http://a.b-c_d.example/", "HTTP://e.com/",
    "http://Example.com/", "http://e.com:80/", "http://e.com:8080/", "http://u@e.com/", "http://e.com./",
    "http://a..b/", "http://.", "http://1.2.3.4/", "http://1.2.3.4./", "http://e.123/", "http://e.0x1f/",
    "http://e.08/", "http://a.b9/", "http://[::1]/", "http://%41.com/", "http://xn--bcher-kva.example/",
    "http://m\xc3\xbcnchen.de/", "http://exa mple.com/", "http:///e.com/", "http:/e.com/", "http:\\\\e.com\\a",
    "http://e.com\\a",
    // Paths, queries, fragments, controls and spaces.
    "http://e.com/a\\b", "http://e.com/.a/..b/a./b..", "http://e.com/%2ex/...", "http://e.com/a%20b%zz",
    "http://e.com/\"<>^`{}|", "http://e.com/a?'\"<>`", "http://e.com/a#'\"<>`#", "http://e.com/a?x#y?z#w",
    "http://e.com/\x01", "http://e.com/\x7f", "http://e.com/\xc3\xa4", "http://e.com/a ", " http://e.com/",
    "http://e.com/a\tb", "ws://e.com/", "ftp://e.com/", "file:///etc/x", "javascript:void(0)",
    // Relative ones.
    "", "g", "g/h.html?x#y", ".g", "g.", "//", "//G/h", "//g:81/", "//1.2.3.4/", "///g", "/\\g", "\\g", "\\\\g\\h",
    "g:h", "http:g", "https:g", "g;x=1/y:z", "a\x01.html", "%41.html", "c|/x", "C:/x", " g", "g ", "\tg"};

TEST(AddressResolution, QuickRoadAgreesWithTheParser)
{
    for (const std::string_view base : kQuickBases) {
        const BaseAddress address(base);
        for (const std::string_view reference : kQuickReferences)
            EXPECT_EQ(address.resolve(reference), address.resolveByParser(reference))
                << "base: " << base << " reference: " << reference;
        // Pieces put together: a scheme and host (or none), path segments,
        // a query and a fragment, each from plain and tricky ones.
        constexpr std::string_view heads[] = {"",  "http://h.example", "https://h", "//h",
                                              "/", "http://H",         "http://h:1"};
        constexpr std::string_view segments[] = {"a", "", ".", "..", "%2e", "a b", "\xc3\xa4", "b;c=d", "{x}", "e'f"};
        constexpr std::string_view tails[] = {"", "?", "?q=1&r", "?q'", "#", "#f", "#f`", "?q#f g", "?a#b#c"};
        for (const std::string_view head : heads)
            for (const std::string_view first : segments)
                for (const std::string_view second : segments)
                    for (const std::string_view tail : tails) {
                        std::string reference(head);
                        if (!head.empty() && head != "/")
                            reference += '/';
                        reference.append(first).append("/").append(second).append(tail);
                        EXPECT_EQ(address.resolve(reference), address.resolveByParser(reference))
                            << "base: " << base << " reference: " << reference;
                    }
    }
}

} // namespace
