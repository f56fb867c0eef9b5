// The command line's parts without a network: reading the options, telling
// addresses from files, naming fetched texts, the list read as it goes, and
// the progress line's text.
#include "cli/convert_input_list.h"
#include "cli/convert_options.h"
#include "cli/convert_output_names.h"
#include "cli/convert_progress.h"

#include "support/files.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace quillan::cli;
using namespace testsupport;

ParsedCommandLine parse(std::vector<std::string> args)
{
    args.insert(args.begin(), "quillan-convert");
    std::vector<const char *> argv;
    for (const std::string &arg : args)
        argv.push_back(arg.c_str());
    return parseCommandLine(int(argv.size()), argv.data());
}

TEST(Options, EveryFormOfEachOption)
{
    const ParsedCommandLine p = parse({"a.html", "-j", "3", "--out-dir=texts", "--inputs", "list", "--separate",
                                       "--max-size", "64k", "-q", "http://x/", "--", "-o"});
    ASSERT_EQ(p.action, ParsedCommandLine::Action::Run) << p.error;
    EXPECT_EQ(p.options.inputs, (std::vector<std::string>{"a.html", "http://x/", "-o"}));
    EXPECT_EQ(p.options.jobs, 3u);
    EXPECT_EQ(p.options.outDir, "texts");
    EXPECT_EQ(p.options.list, "list");
    EXPECT_TRUE(p.options.separate);
    EXPECT_TRUE(p.options.quiet);
    EXPECT_EQ(p.options.maxSize, 64 * 1024);

    const ParsedCommandLine q = parse({"-j7", "-oout.txt", "--jobs=2", "page.html"});
    ASSERT_EQ(q.action, ParsedCommandLine::Action::Run) << q.error;
    EXPECT_EQ(q.options.jobs, 2u);
    EXPECT_EQ(q.options.output, "out.txt");
    EXPECT_EQ(q.options.maxSize, DefaultMaxSize);
    EXPECT_EQ(parse({"--version", "--bogus"}).action, ParsedCommandLine::Action::Version);
    EXPECT_EQ(parse({"a", "-h"}).action, ParsedCommandLine::Action::Help);
}

TEST(Options, TheKindOfTextAndTheArchiveFormat)
{
    const auto kindOf = [](const std::vector<std::string> &args) {
        const ParsedCommandLine p = parse(args);
        EXPECT_EQ(p.action, ParsedCommandLine::Action::Run) << p.error;
        return p.options.kind;
    };
    using quillan::text::Kind;
    EXPECT_EQ(kindOf({"a.html"}), Kind::Stripped);
    EXPECT_EQ(kindOf({"--readable", "a.html"}), Kind::Readable);
    // The article is a readable text: --readable never undoes --article.
    EXPECT_EQ(kindOf({"--article", "--readable", "a.html"}), Kind::Article);
    EXPECT_EQ(kindOf({"--readable", "--article", "a.html"}), Kind::Article);

    const ParsedCommandLine p = parse({"--article", "--links", "--width=30", "a.html"});
    const quillan::text::Options text = textOptionsOf(p.options);
    EXPECT_EQ(text.kind, Kind::Article);
    EXPECT_TRUE(text.links);
    EXPECT_EQ(text.width, 30u);
    EXPECT_EQ(text.title, quillan::text::TitleSearch::Skip); // the command line shows no title
    EXPECT_EQ(text.bias, quillan::text::Bias::Balanced);
    EXPECT_EQ(text.comments, quillan::text::Comments::Drop);
    const quillan::text::Options leaning = textOptionsOf(parse({"--comments", "--article", "--recall", "a"}).options);
    EXPECT_EQ(leaning.bias, quillan::text::Bias::Recall);
    EXPECT_EQ(leaning.comments, quillan::text::Comments::Keep);
    EXPECT_EQ(textOptionsOf(parse({"--article", "--precision", "a"}).options).bias, quillan::text::Bias::Precision);

    EXPECT_EQ(parse({"--warc", "a.warc"}).options.format, ArchiveFormat::Wet);
    EXPECT_EQ(parse({"--warc", "--format", "jsonl", "a.warc"}).options.format, ArchiveFormat::Jsonl);
    EXPECT_EQ(parse({"--warc", "--format=jsonl", "--format=wet", "a.warc"}).options.format, ArchiveFormat::Wet);

    using quillan::text::Envelope;
    EXPECT_EQ(textOptionsOf(parse({"a.html"}).options).envelope, Envelope::Text);
    EXPECT_EQ(textOptionsOf(parse({"--metadata", "a.html"}).options).envelope, Envelope::FrontMatter);
    EXPECT_EQ(textOptionsOf(parse({"--format", "json", "a.html"}).options).envelope, Envelope::Json);
    EXPECT_EQ(textOptionsOf(parse({"--separate", "--format=jsonl", "a", "b"}).options).envelope, Envelope::JsonLine);
    EXPECT_EQ(parse({"--format", "json", "--out-dir", "d", "http://a/", "http://b/"}).action,
              ParsedCommandLine::Action::Run);
    EXPECT_EQ(parse({"--format", "jsonl", "--warc", "a.warc"}).options.envelope, Envelope::Text);
}

TEST(Options, WhatDoesNotFitIsAUsageError)
{
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"-o"}, "option '-o' needs a PATH"},
        {{"-o", ""}, "option '-o' needs a PATH"},
        {{"-o", "a", "-o", "b"}, "option '-o' given twice"},
        {{"-o", "t", "a", "b"}, "option '-o' takes one input only"},
        {{"-o", "t", "--inputs", "l"}, "option '-o' cannot be used with '--inputs'"},
        {{"-o", "t", "--separate", "a"}, "option '-o' cannot be used with '--out-dir' or '--separate'"},
        {{"-j", "0"}, "option '-j' needs a number from 1 up, not '0'"},
        {{"--jobs=x"}, "option '--jobs' needs a number from 1 up, not 'x'"},
        {{"--max-size", "12T"}, "option '--max-size' needs a size such as 1048576, 512k, 64M or 2G, not '12T'"},
        {{"--inputs", "-", "-"}, "standard input cannot be both the list of inputs and an input"},
        {{"--out-dir"}, "option '--out-dir' needs a DIR"},
        {{"-x"}, "unknown option '-x'"},
        {{"--separate=yes"}, "unknown option '--separate=yes'"},
        {{"--format", "wet", "a"}, "option '--format' goes with '--warc'"},
        {{"--format", "xml", "a"},
         "option '--format' needs 'json' or 'jsonl' (with '--warc': 'wet' or 'jsonl'), not 'xml'"},
        {{"--warc", "--format", "json", "a"}, "option '--format' needs 'wet' or 'jsonl', not 'json'"},
        {{"--warc", "--metadata", "a"}, "option '--metadata' with '--warc' needs '--format jsonl'"},
        {{"--metadata", "--format", "json", "a"},
         "option '--metadata' cannot be used with '--format' (its JSON holds the metadata)"},
        {{"--format", "json", "--separate", "a", "b"},
         "several pages written into one stream need '--format jsonl', one object per line"},
        {{"--format", "json", "http://a/", "http://b/"},
         "several pages written into one stream need '--format jsonl', one object per line"},
        {{"--article", "--precision", "--recall", "a"}, "options '--precision' and '--recall' cannot be used together"},
        {{"--readable", "--comments", "a"}, "options '--comments', '--precision' and '--recall' go with '--article'"},
        {{"--recall", "a"}, "options '--comments', '--precision' and '--recall' go with '--article'"},
    };
    for (const auto &[args, error] : cases) {
        const ParsedCommandLine p = parse(args);
        EXPECT_EQ(p.action, ParsedCommandLine::Action::UsageError) << error;
        EXPECT_EQ(p.error, error);
    }
}

TEST(Options, Sizes)
{
    EXPECT_EQ(parseSize("1048576"), 1048576);
    EXPECT_EQ(parseSize("512k"), 512 * 1024);
    EXPECT_EQ(parseSize("64M"), 64 * 1024 * 1024);
    EXPECT_EQ(parseSize("2g"), std::int64_t(2) << 30);
    for (const char *bad : {"", "0", "k", "-5", "1.5M", "99999999999999999999", "9000000000G", "12 M"})
        EXPECT_FALSE(parseSize(bad)) << bad;
}

TEST(Options, AddressesAndFiles)
{
    EXPECT_EQ(classifyInput("http://example.com/"), InputKind::Address);
    EXPECT_EQ(classifyInput("HTTPS://example.com/a"), InputKind::Address);
    EXPECT_EQ(classifyInput("ftp://example.com/a"), InputKind::RefusedAddress);
    EXPECT_EQ(classifyInput("svn+ssh://host/x"), InputKind::RefusedAddress);
    EXPECT_EQ(classifyInput("page.html"), InputKind::File);
    EXPECT_EQ(classifyInput("-"), InputKind::File);
    EXPECT_EQ(classifyInput("dir/http://x"), InputKind::File);
    EXPECT_EQ(classifyInput("://x"), InputKind::File);
    EXPECT_EQ(classifyInput("1http://x"), InputKind::File);
    EXPECT_EQ(classifyInput("http:/x"), InputKind::File);
    EXPECT_EQ(refusedAddressMessage("ftp://h/x"),
              "ftp://h/x: only http:// and https:// addresses can be fetched (\"ftp\" is not supported)");
}

TEST(OutputNames, MadeFromTheAddress)
{
    EXPECT_EQ(textNameForAddress("http://example.com/"), "example.com.TXT");
    EXPECT_EQ(textNameForAddress("http://example.com"), "example.com.TXT");
    EXPECT_EQ(textNameForAddress("https://example.com/docs/a.html"), "example.com_docs_a.TXT");
    EXPECT_EQ(textNameForAddress("http://127.0.0.1:8080/q.php?id=3"), "127.0.0.1_8080_q_id_3.TXT");
    EXPECT_EQ(textNameForAddress("http://user:secret@host/x.tar.gz#part"), "host_x.TXT");
    EXPECT_EQ(textNameForAddress("http://host/a b/%C3%A9t%C3%A9/"), "host_a_b_C3_A9t_C3_A9.TXT");
    EXPECT_EQ(textNameForAddress("http://host/dir.d/.hidden"), "host_dir.d_.hidden.TXT");
    EXPECT_EQ(textNameForAddress("http://../"), "page.TXT");
    const std::string longName = textNameForAddress("http://host/" + std::string(1000, 'x'));
    EXPECT_LE(longName.size(), 210u);
    EXPECT_EQ(longName.substr(longName.size() - 4), ".TXT");
    // Markdown's texts end in .md instead.
    EXPECT_EQ(textNameForAddress("https://example.com/docs/a.html", "md"), "example.com_docs_a.md");
    EXPECT_EQ(textNameForAddress("http://../", "md"), "page.md");
    EXPECT_EQ(textNameForFile("pages/report.final.html", "md"), "report.md");
    EXPECT_EQ(textNameForFile("pages/report.final.html"), "report.TXT");

    EXPECT_EQ(numberedName("a.TXT", 2), "a-2.TXT");
    EXPECT_EQ(numberedName("noext", 3), "noext-3");
}

TEST(OutputNames, NewFilesNeverReplaceAnything)
{
    TempDir dir;
    writeFile(dir / "a.TXT", "mine");
    std::filesystem::path path;
    int error = 0;
    base::UniqueFd fd = createUniqueFile(dir.path(), "a.TXT", &path, &error);
    ASSERT_TRUE(fd);
    EXPECT_EQ(path, dir / "a-2.TXT");
    fd = createUniqueFile(dir.path(), "a.TXT", &path, &error);
    EXPECT_EQ(path, dir / "a-3.TXT");
    EXPECT_EQ(readFile(dir / "a.TXT"), "mine");

    // Going on from a number known to be taken.
    int number = 3;
    fd = createUniqueFile(dir.path(), "a.TXT", &path, &error, &number);
    EXPECT_EQ(path, dir / "a-4.TXT");
    EXPECT_EQ(number, 4);
    number = 1;
    fd = createUniqueFile(dir.path(), "b.TXT", &path, &error, &number);
    EXPECT_EQ(path, dir / "b.TXT");
    EXPECT_EQ(number, 1);

    fd = createUniqueFile(dir / "missing", "a.TXT", &path, &error);
    EXPECT_FALSE(fd);
    EXPECT_EQ(error, ENOENT);
}

// Reads every entry of a source, waiting for the list with a deadline.
std::vector<InputEntry> drain(InputSource &source, std::size_t *mostWaiting = nullptr)
{
    std::vector<InputEntry> entries;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
        if (mostWaiting)
            *mostWaiting = std::max<std::size_t>(*mostWaiting, source.known() - source.handedOut());
        InputEntry entry;
        const InputSource::Status status = source.next(&entry);
        if (status == InputSource::Status::Ended || std::chrono::steady_clock::now() > deadline)
            return entries;
        if (status == InputSource::Status::Ready)
            entries.push_back(std::move(entry));
        else
            std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

TEST(InputList, LinesAfterTheGivenInputs)
{
    TempDir dir;
    const std::string longLine(InputSource::MaxLineBytes + 10, 'L');
    writeFile(dir / "list", "one\r\n\n   \ntwo words\n" + longLine + "\nthree");
    InputSource source({"given"});
    std::atomic<int> wakeUps{0};
    source.readList(base::UniqueFd(::open((dir / "list").c_str(), O_RDONLY | O_CLOEXEC)), "list",
                    [&wakeUps] { ++wakeUps; });
    const std::vector<InputEntry> entries = drain(source);
    ASSERT_EQ(entries.size(), 5u);
    EXPECT_EQ(entries[0].input, "given");
    EXPECT_EQ(entries[1].input, "one");
    EXPECT_EQ(entries[2].input, "two words");
    EXPECT_EQ(entries[3].input, "");
    EXPECT_EQ(entries[3].failure.rfind("list: line 5 is longer than 65536 bytes: LLLL", 0), 0u);
    EXPECT_EQ(entries[4].input, "three");
    EXPECT_TRUE(source.ended());
    EXPECT_TRUE(source.allKnown());
    EXPECT_EQ(source.known(), 5u);
    EXPECT_GE(wakeUps.load(), 1);
}

TEST(InputList, ALineWithANulOrWithoutAnEndIsRefusedByItsNumber)
{
    TempDir dir;
    writeFile(dir / "list", std::string("one\nbad\0tail.html\n\0\nthree\n", 26));
    {
        InputSource source({});
        source.readList(base::UniqueFd(::open((dir / "list").c_str(), O_RDONLY | O_CLOEXEC)), "list", [] {});
        const std::vector<InputEntry> entries = drain(source);
        ASSERT_EQ(entries.size(), 4u);
        EXPECT_EQ(entries[0].input, "one");
        EXPECT_EQ(entries[1].input, "");
        EXPECT_EQ(entries[1].failure, "list: line 2 holds a NUL byte");
        EXPECT_EQ(entries[2].failure, "list: line 3 holds a NUL byte");
        EXPECT_EQ(entries[3].input, "three");
    }

    // A line that goes on and on is refused once it is too long, and the
    // list is given up when the line has no end at all.
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ::signal(SIGPIPE, SIG_IGN); // the writer sees the reader go as EPIPE
    std::thread writer([fd = fds[1]] {
        const std::string piece(4096, 'x');
        // Until the reader has gone: it stops reading at the bound.
        while (::write(fd, piece.data(), piece.size()) == ssize_t(piece.size())) {
        }
        ::close(fd);
    });
    std::vector<InputEntry> entries;
    {
        InputSource source({"given"});
        source.readList(base::UniqueFd(fds[0]), "standard input", [] {});
        entries = drain(source);
        EXPECT_TRUE(source.ended());
    }
    writer.join();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].input, "given");
    EXPECT_EQ(entries[1].failure.rfind("standard input: line 1 is longer than 65536 bytes: xxxx", 0), 0u);
    EXPECT_EQ(entries[2].failure,
              "standard input: line 1 does not end within 16 MiB: the rest of the list is not read");
}

TEST(InputList, AListLargerThanTheQueueIsReadAsItIsTaken)
{
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const int lines = 20000;
    std::thread writer([fd = fds[1]] {
        for (int i = 0; i < lines; ++i) {
            const std::string line = "http://host/" + std::to_string(i) + "\n";
            if (::write(fd, line.data(), line.size()) != ssize_t(line.size()))
                break;
        }
        ::close(fd);
    });
    std::size_t mostWaiting = 0;
    std::vector<InputEntry> entries;
    {
        InputSource source({});
        source.readList(base::UniqueFd(fds[0]), "standard input", [] {});
        entries = drain(source, &mostWaiting);
    }
    writer.join();
    ASSERT_EQ(entries.size(), std::size_t(lines));
    EXPECT_EQ(entries.back().input, "http://host/19999");
    EXPECT_LE(mostWaiting, InputSource::QueueLines);
}

TEST(InputList, StoppingWhileTheListStillWaitsForInput)
{
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ASSERT_EQ(::write(fds[1], "a\n", 2), 2);
    {
        InputSource source({});
        source.readList(base::UniqueFd(fds[0]), "standard input", [] {});
        InputEntry entry;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (source.next(&entry) != InputSource::Status::Ready && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_EQ(entry.input, "a");
        EXPECT_EQ(source.next(&entry), InputSource::Status::Waiting);
        EXPECT_FALSE(source.ended());
        EXPECT_FALSE(source.allKnown());
    } // the destructor returns although the pipe stays open
    ::close(fds[1]);
}

TEST(Progress, TheLine)
{
    ProgressCounts counts{12, 2000, true, 3400000, 0};
    EXPECT_EQ(formatProgress(counts, 2.0), "12/2000 done, 3.4 MB, 1.7 MB/s");
    counts.totalKnown = false;
    counts.failed = 2;
    EXPECT_EQ(formatProgress(counts, 0.0), "12/2000+ done, 3.4 MB, 0 B/s, 2 failed");
    EXPECT_EQ(formatBytes(999), "999 B");
    EXPECT_EQ(formatBytes(12345), "12.3 kB");
    EXPECT_EQ(formatBytes(1.2e9), "1.2 GB");
}

TEST(Progress, DrawnOnlyWhenEnabledAndAfterASecond)
{
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_NONBLOCK), 0);
    const ProgressCounts counts{1, 2, true, 100, 0};
    auto written = [&] {
        char buffer[512];
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        return n > 0 ? std::string(buffer, std::size_t(n)) : std::string();
    };
    ProgressLine off(fds[1], false);
    off.update(counts, 5.0);
    off.clear();
    EXPECT_EQ(written(), "");

    ProgressLine on(fds[1], true);
    on.update(counts, 0.5);
    EXPECT_EQ(written(), "");
    on.update(counts, 2.0);
    EXPECT_EQ(written(), "\r1/2 done, 100 B, 50 B/s\033[K");
    on.clear();
    EXPECT_EQ(written(), "\r\033[K");
    on.clear();
    EXPECT_EQ(written(), "");
    ::close(fds[0]);
    ::close(fds[1]);
}

} // namespace
