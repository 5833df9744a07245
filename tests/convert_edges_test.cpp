// Tests of tevrin-convert where it meets other programs on a POSIX system: reads that cut a
// character anywhere, -o onto what is not a regular file, closed descriptors, signals, and
// the names of files in messages. The real program, started as a shell would start it.
#include "temp_folder_test.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <poll.h>
#include <random>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Bytes = std::string;

struct Result {
    int status = -1; // the exit status, or minus the signal that ended it
    Bytes out;
    std::string err;
};

class ConvertEdges : public TempFolderTest
{
protected:
    ConvertEdges()
        : TempFolderTest("tevrin-convert-edges-")
    {
    }

    // Starts the program with its standard input on a pipe that the test writes, standard
    // output and error in files; beforeExec runs in the child (to close or ignore things).
    pid_t start(const std::vector<std::string> &arguments, int &input,
                const std::function<void()> &beforeExec = {}) const
    {
        int ends[2];
        EXPECT_EQ(pipe(ends), 0);
        const std::string out = file("stdout").string();
        const std::string err = file("stderr").string();
        const pid_t pid = fork();
        if (pid == 0) {
            dup2(ends[0], 0);
            close(ends[0]);
            close(ends[1]);
            dup2(open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
            dup2(open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
            if (beforeExec)
                beforeExec();
            std::vector<char *> argv{const_cast<char *>(TEVRIN_CONVERT)};
            for (const std::string &argument : arguments)
                argv.push_back(const_cast<char *>(argument.c_str()));
            argv.push_back(nullptr);
            execv(TEVRIN_CONVERT, argv.data());
            _exit(127);
        }
        m_readEnd = ends[0]; // kept to see when the program has read what was written
        input = ends[1];
        return pid;
    }

    // Writes the bytes and waits until the program has read them all (or 10 s).
    void feed(int input, const Bytes &bytes) const
    {
        ASSERT_EQ(write(input, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        int unread = 1;
        for (int i = 0; i < 50'000 && unread > 0; ++i) {
            ASSERT_EQ(ioctl(m_readEnd, FIONREAD, &unread), 0);
            if (unread > 0)
                usleep(200);
        }
        EXPECT_EQ(unread, 0) << "the program did not read its input";
    }

    Result finish(pid_t pid, int input) const
    {
        close(input);
        close(m_readEnd);
        int waited = 0;
        waitpid(pid, &waited, 0);
        const int status = WIFEXITED(waited) ? WEXITSTATUS(waited) : -WTERMSIG(waited);
        return {status, Read(file("stdout")), Read(file("stderr"))};
    }

    // Runs the program on input given in parts, each read before the next is written.
    Result run(const std::vector<std::string> &arguments, const std::vector<Bytes> &parts,
               const std::function<void()> &beforeExec = {}) const
    {
        int input = -1;
        const pid_t pid = start(arguments, input, beforeExec);
        for (const Bytes &part : parts)
            feed(input, part);
        return finish(pid, input);
    }

    // A shell command line, with $P for the program, in the test's folder.
    int shell(const std::string &command) const
    {
        const std::string line = "cd '" + m_folder.string() + "' && P='" TEVRIN_CONVERT "' && " + command;
        const int waited = std::system(line.c_str());
        return WIFEXITED(waited) ? WEXITSTATUS(waited) : -1;
    }

    std::vector<std::string> leftovers() const
    {
        std::vector<std::string> names;
        for (const fs::directory_entry &entry : fs::directory_iterator(m_folder)) {
            if (entry.path().extension() == ".tmp")
                names.push_back(entry.path().filename().string());
        }
        return names;
    }

    mutable int m_readEnd = -1;
};

// Whatever point a read cuts the input at, the result is that of the input in one read:
// valid sequences of each length, and invalid ones (a lead broken by a lead, a surrogate,
// a cut-off end), with text after them whose places must come out right.
TEST_F(ConvertEdges, a_pipe_that_cuts_the_input_anywhere_gives_the_same_result)
{
    const Bytes text = "a\xC3\xC3\xA9z\xE2\x82\xAC\xF0\x9F\x98\x80\xED\xA0\x80\xC3\xBE\xE2\x82!\n\xF0\x9F";
    const Result whole = run({"encrypt"}, {text});
    ASSERT_EQ(whole.status, 1);
    EXPECT_NE(whole.err.find("invalid UTF-8 at byte offset 1 (line 1, column 2): 0xC3, and 5 more"), std::string::npos)
        << whole.err;
    EXPECT_EQ(whole.out, "c");
    for (std::size_t cut = 1; cut < text.size(); ++cut) {
        const Result split = run({"encrypt"}, {text.substr(0, cut), text.substr(cut)});
        EXPECT_EQ(split.status, whole.status) << "cut at " << cut;
        EXPECT_EQ(split.out, whole.out) << "cut at " << cut;
        EXPECT_EQ(split.err, whole.err) << "cut at " << cut;
    }
    // The valid text alone converts whole, however it is cut.
    const Bytes valid = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z";
    for (std::size_t cut = 1; cut < valid.size(); ++cut) {
        const Result split = run({"encrypt"}, {valid.substr(0, cut), valid.substr(cut)});
        EXPECT_EQ(split.status, 0) << "cut at " << cut << ": " << split.err;
        EXPECT_EQ(split.out, "c\xC3\xAB\xE2\x80\x9A"
                             "AA|")
            << "cut at " << cut;
    }
}

TEST_F(ConvertEdges, invalid_utf8_at_the_read_boundary_of_a_file_makes_no_output_file)
{
    Write(file("in"), Bytes(262142, 'a') + "\xC3\xC3\xA9z\n");
    const int status = shell("\"$P\" -e in -o out 2> err");
    EXPECT_EQ(status, 1);
    EXPECT_EQ(Read(file("err")), "tevrin-convert: in: invalid UTF-8 at byte offset 262142 (line 1, column 262143): "
                                 "0xC3\n");
    EXPECT_FALSE(fs::exists(file("out")));
    EXPECT_TRUE(leftovers().empty());
}

// -o onto what is not a regular file writes into it, as > does; only a regular file is
// replaced. Through a dangling link, the file it leads to is made.
TEST_F(ConvertEdges, output_onto_what_is_not_a_regular_file_is_written_into)
{
    ASSERT_EQ(mkfifo(file("fifo").c_str(), 0644), 0);
    EXPECT_EQ(shell("(cat fifo > from-fifo &) && echo abc | \"$P\" -e -o fifo && wait"), 0);
    for (int i = 0; i < 500 && Read(file("from-fifo")).empty(); ++i)
        usleep(10000);
    EXPECT_EQ(Read(file("from-fifo")), "cde\x0C");
    EXPECT_TRUE(fs::is_fifo(file("fifo")));

    // Standard output appended to a log, named again as /dev/stdout: the log keeps its lines.
    Write(file("log"), "earlier\n");
    EXPECT_EQ(shell("echo abc | \"$P\" -e -o /dev/stdout >> log"), 0);
    EXPECT_EQ(Read(file("log")), "earlier\ncde\x0C");
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file("log"))));

    // A device of the test's own, a null device, so that a fault replaces nothing of the system's.
    if (geteuid() == 0 && mknod(file("null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0) {
        EXPECT_EQ(shell("echo abc | \"$P\" -e -o null"), 0);
        EXPECT_TRUE(fs::is_character_file(file("null")));
    }

    fs::create_symlink("made-through-link", file("dangling"));
    EXPECT_EQ(shell("echo abc | \"$P\" -e -o dangling"), 0);
    EXPECT_TRUE(fs::is_symlink(file("dangling")));
    EXPECT_EQ(Read(file("made-through-link")), "cde\x0C");
    EXPECT_TRUE(leftovers().empty());
}

// Standard output into the input file itself would read its own output again without end:
// refused, as cat refuses it; as after any input in error, the output stops there.
TEST_F(ConvertEdges, an_input_that_is_the_output_itself_is_refused)
{
    Write(file("f"), "abc");
    Write(file("g"), "xyz");
    EXPECT_EQ(shell("timeout 10 \"$P\" -e f g >> f 2> err"), 1);
    EXPECT_EQ(Read(file("f")), "abc");
    EXPECT_EQ(Read(file("err")), "tevrin-convert: f: input file is output file\n");
    // An empty file, or one read to its end, is no loop: `cat f >> f` takes it too.
    Write(file("empty"), "");
    EXPECT_EQ(shell("\"$P\" -e empty >> empty"), 0);
}

TEST_F(ConvertEdges, a_replaced_file_keeps_its_owner_group_and_mode)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "only root may give a file to another user";
    Write(file("theirs"), "old");
    ASSERT_EQ(chown(file("theirs").c_str(), 65534, 65534), 0);
    ASSERT_EQ(chmod(file("theirs").c_str(), 0640), 0);
    EXPECT_EQ(shell("echo abc | \"$P\" -e -o theirs"), 0);
    struct stat status = {};
    ASSERT_EQ(stat(file("theirs").c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, 65534u);
    EXPECT_EQ(status.st_gid, 65534u);
    EXPECT_EQ(status.st_mode & 07777, 0640u);
    EXPECT_EQ(Read(file("theirs")), "cde\x0C");

    // Another user's link in a sticky folder open to all, as in /tmp: not followed.
    fs::create_directory(file("shared"));
    ASSERT_EQ(chmod(file("shared").c_str(), 01777), 0);
    fs::create_symlink(file("victim"), file("shared/planted"));
    ASSERT_EQ(lchown(file("shared/planted").c_str(), 65534, 65534), 0);
    EXPECT_EQ(shell("echo abc | \"$P\" -e -o shared/planted 2> err"), 1);
    EXPECT_EQ(Read(file("err")), "tevrin-convert: shared/planted: not following a symbolic link that another user "
                                 "owns in a shared folder (sticky and writable by all)\n");
    EXPECT_FALSE(fs::exists(file("victim")));
}

// Closed standard descriptors are reopened before anything else, so that no file of the
// program's takes their numbers, and using one that is closed is an error.
TEST_F(ConvertEdges, closed_standard_descriptors_take_no_file_of_ours)
{
    struct Case {
        const char *name;
        const char *command;
        int status;
        const char *out; // the file out
    };
    const std::vector<Case> cases = {
        {"no standard error: the warning goes nowhere", "printf 'a\\316\\251' | \"$P\" -e -o out 2>&-", 0, "cA"},
        {"no standard input", "\"$P\" -e -o out <&- 2> err", 1, nullptr},
        {"no standard output", "echo abc | \"$P\" -e >&- 2> err", 1, nullptr},
    };
    for (const Case &c : cases) {
        fs::remove(file("out"));
        EXPECT_EQ(shell(c.command), c.status) << c.name;
        if (c.out)
            EXPECT_EQ(Read(file("out")), c.out) << c.name;
        else
            EXPECT_NE(Read(file("err")).find("Bad file descriptor"), std::string::npos) << c.name;
        EXPECT_TRUE(leftovers().empty()) << c.name;
    }
}

// A signal ignored at start (nohup's SIGHUP) stays ignored; every other that ends the run
// removes the temporary file first, and ends the program by that signal.
TEST_F(ConvertEdges, signals_end_the_run_without_leaving_the_temporary_file)
{
    for (const int signal : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM, SIGXFSZ, SIGPIPE}) {
        int input = -1;
        const pid_t pid = start({"-e", "-o", file("out").string()}, input);
        feed(input, "abc");
        for (int i = 0; i < 5000 && leftovers().empty(); ++i)
            usleep(1000);
        kill(pid, signal);
        const Result result = finish(pid, input);
        EXPECT_EQ(result.status, -signal) << strsignal(signal);
        EXPECT_TRUE(leftovers().empty()) << strsignal(signal);
        EXPECT_FALSE(fs::exists(file("out"))) << strsignal(signal);
    }
    for (const int signal : {SIGHUP, SIGINT, SIGTERM}) {
        int input = -1;
        const pid_t pid = start({"-e", "-o", file("out").string()}, input, [signal] { std::signal(signal, SIG_IGN); });
        feed(input, "abc");
        for (int i = 0; i < 5000 && leftovers().empty(); ++i)
            usleep(1000);
        kill(pid, signal);
        feed(input, "d");
        const Result result = finish(pid, input);
        EXPECT_EQ(result.status, 0) << strsignal(signal);
        EXPECT_EQ(Read(file("out")), "cdef") << strsignal(signal);
        fs::remove(file("out"));
    }
}

TEST_F(ConvertEdges, a_standard_error_pipe_closed_early_leaves_no_temporary_file)
{
    // The warning's write to a pipe that no one reads raises SIGPIPE, which ends the run.
    const Result result = run({"-e", "-o", file("out").string()}, {"a\xCE\xA9"}, [] {
        int ends[2];
        if (pipe(ends) == 0) {
            close(ends[0]);
            dup2(ends[1], 2);
        }
    });
    EXPECT_EQ(result.status, -SIGPIPE);
    EXPECT_FALSE(fs::exists(file("out")));
    EXPECT_TRUE(leftovers().empty());
}

// Names in messages as GNU tools quote them: control characters never reach the terminal.
TEST_F(ConvertEdges, file_names_in_messages_are_quoted_with_controls_escaped)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"plain-name.txt", "plain-name.txt"}, {"with space", "'with space'"}, {"a\nb", "'a'$'\\n''b'"},
        {"\x1B[31mred", "$'\\033''[31mred'"}, {"it's", "'it'\\''s'"},         {"caf\xC3\xA9", "caf\xC3\xA9"},
        {"bad\xFF", "'bad'$'\\377'"},
    };
    const std::string folder = m_folder.string();
    for (const auto &[name, quoted] : cases) {
        const Result result = run({"encrypt", name}, {}, [&] { EXPECT_EQ(chdir(folder.c_str()), 0); });
        EXPECT_EQ(result.status, 1) << quoted;
        EXPECT_EQ(result.err, "tevrin-convert: " + quoted + ": No such file or directory\n") << quoted;
    }
}

// After a write error the rest is not read: the counts say they are the least.
TEST_F(ConvertEdges, counts_after_a_write_error_say_at_least)
{
    Bytes text;
    for (int i = 0; i < 300'000; ++i)
        text += "abcdefgh\xCE\xA9\n";
    Write(file("in"), text);
    EXPECT_EQ(shell("\"$P\" -e in > /dev/full 2> err"), 1);
    const std::string err = Read(file("err"));
    EXPECT_NE(err.find("standard output: No space left on device"), std::string::npos) << err;
    EXPECT_NE(err.find(" and at least "), std::string::npos) << err;
}

// Random text of characters of every length, so that pieces of a file end inside them.
Bytes MixedText(std::size_t size, unsigned seed)
{
    static const char *const characters[] = {"a", "b", " ", "\n", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80"};
    std::mt19937 random(seed);
    std::uniform_int_distribution<std::size_t> pick(0, std::size(characters) - 1);
    Bytes text;
    while (text.size() < size)
        text += characters[pick(random)];
    return text;
}

// A regular file converts from its map, a pipe from reads: the results are the same, for
// whole text and for text with an invalid byte far in and a character cut off at its end;
// from standard input, from where its offset is and leaving it at the end, as cat does.
TEST_F(ConvertEdges, a_mapped_file_converts_as_the_same_bytes_read_from_a_pipe)
{
    Write(file("valid"), MixedText(3'000'000, 1));
    const Bytes invalid = MixedText(2'100'001, 2) + "\xFF" + MixedText(900'000, 3) + "\xE2\x82";
    Write(file("invalid"), invalid);
    for (const std::string name : {"valid", "invalid"}) {
        const std::string runs = "f=" + name
                                 + "; \"$P\" -e $f > named 2> named-err; echo $? >> named-err;"
                                   " \"$P\" -e < $f > mapped 2> mapped-err; echo $? >> mapped-err;"
                                   " cat $f | \"$P\" -e > piped 2> piped-err; echo $? >> piped-err";
        ASSERT_EQ(shell(runs), 0);
        const Bytes piped = Read(file("piped"));
        EXPECT_EQ(piped.size() > 2'000'000, name == "valid");
        EXPECT_EQ(Read(file("mapped")), piped) << name;
        EXPECT_EQ(Read(file("named")), piped) << name;
        const std::string err = Read(file("piped-err"));
        EXPECT_EQ(err.ends_with(name == "valid" ? "\n0\n" : "\n1\n"), true) << err;
        EXPECT_EQ(Read(file("mapped-err")), err) << name;
        std::string named = Read(file("named-err"));
        for (std::size_t at = named.find(": " + name + ": "); at != std::string::npos;
             at = named.find(": " + name + ": ", at + 1))
            named.replace(at + 2, name.size(), "standard input");
        EXPECT_EQ(named, err) << name;
    }
    // Standard input from where an earlier reader left it (inside a character), and left at
    // the end for the next one.
    std::size_t inside = 1'000'000;
    while ((static_cast<unsigned char>(invalid[inside]) & 0xC0) != 0x80)
        ++inside;
    const std::string skip = "dd bs=" + std::to_string(inside) + " count=1 of=/dev/null 2> /dev/null";
    ASSERT_EQ(shell("{ " + skip + "; \"$P\" -e > after 2> after-err; cat > rest; } < invalid; tail -c +"
                    + std::to_string(inside + 1) + " invalid | \"$P\" -e > tail 2> tail-err; test -s tail-err"),
              0);
    EXPECT_EQ(Read(file("after")), Read(file("tail")));
    EXPECT_EQ(Read(file("after-err")), Read(file("tail-err")));
    EXPECT_NE(Read(file("after-err")).find("invalid UTF-8 at byte offset 0 "), std::string::npos);
    EXPECT_EQ(Read(file("rest")), "");
}

// Starts the program on a file as its standard input, with its standard output on a pipe
// that the test reads: once output comes, the file is mapped, and the program soon waits
// for the pipe, with the rest of the file still to convert.
pid_t StartOnFile(const std::string &input, const std::string &err, const std::vector<const char *> &arguments,
                  int &output)
{
    int ends[2];
    EXPECT_EQ(pipe(ends), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(open(input.c_str(), O_RDONLY), 0);
        dup2(ends[1], 1);
        close(ends[0]);
        close(ends[1]);
        dup2(open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
        std::vector<char *> argv{const_cast<char *>(TEVRIN_CONVERT)};
        for (const char *argument : arguments)
            argv.push_back(const_cast<char *>(argument));
        argv.push_back(nullptr);
        execv(TEVRIN_CONVERT, argv.data());
        _exit(127);
    }
    close(ends[1]);
    output = ends[0];
    pollfd ready{output, POLLIN, 0};
    EXPECT_EQ(poll(&ready, 1, 10'000), 1);
    return pid;
}

// Reads the rest of the output and gives the exit status, or minus the signal that ended it.
Result FinishReading(pid_t pid, int output)
{
    Result result;
    char buffer[65536];
    for (ssize_t got; (got = read(output, buffer, sizeof buffer)) > 0;)
        result.out.append(buffer, static_cast<std::size_t>(got));
    close(output);
    int waited = 0;
    waitpid(pid, &waited, 0);
    result.status = WIFEXITED(waited) ? WEXITSTATUS(waited) : -WTERMSIG(waited);
    return result;
}

Bytes Lines(std::size_t size)
{
    Bytes text;
    while (text.size() < size)
        text += "The quick brown fox jumps over the lazy d\xC3\xB8g.\n";
    return text;
}

// A file cut short while it is being read: the pages past its new end are gone from the map,
// which would end the program with SIGBUS. It reports the file as truncated, exits 1 and
// writes nothing converted from bytes it no longer holds.
TEST_F(ConvertEdges, a_file_cut_short_while_being_read_is_an_error_not_a_crash)
{
    Write(file("in"), Lines(16'000'000));
    ASSERT_EQ(shell("\"$P\" -e in > whole"), 0);
    const Bytes whole = Read(file("whole"));

    int output = -1;
    const pid_t pid = StartOnFile(file("in").string(), file("stderr").string(), {"encrypt"}, output);
    ASSERT_EQ(truncate(file("in").c_str(), 1000), 0);
    const Result result = FinishReading(pid, output);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(Read(file("stderr")), "tevrin-convert: standard input: file truncated\n");
    EXPECT_LT(result.out.size(), whole.size());
    EXPECT_EQ(whole.compare(0, result.out.size(), result.out), 0) << "the output is not the start of the text's";
}

// What a file gains while it is being read is read after its map, as cat reads it: here the
// end of the map cuts a character, whose last byte comes with the text added.
TEST_F(ConvertEdges, a_file_that_grows_while_being_read_converts_whole)
{
    const Bytes start = Lines(8'000'000) + "\xE2\x82";
    const Bytes added = "\xAC and more.\n";
    Write(file("in"), start);
    Write(file("all"), start + added);
    ASSERT_EQ(shell("\"$P\" -e all > whole"), 0);

    int output = -1;
    const pid_t pid = StartOnFile(file("in").string(), file("stderr").string(), {"encrypt"}, output);
    std::ofstream(file("in"), std::ios::binary | std::ios::app) << added;
    const Result result = FinishReading(pid, output);
    EXPECT_EQ(result.status, 0) << Read(file("stderr"));
    EXPECT_EQ(result.out, Read(file("whole")));
}

} // namespace

// Under an address-space limit the filter converts with the threads it can start, or on one,
// or says that memory is exhausted: never an abort, never a partial file put in place.
TEST_F(ConvertEdges, a_short_address_space_converts_or_says_so)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer reserves more address space than any of these limits";
#else
    Write(file("in"), Lines(20'000'000));
    ASSERT_EQ(shell("\"$P\" -e in > whole"), 0);
    const Bytes whole = Read(file("whole"));
    for (const int kib : {8'000, 16'000, 30'000, 100'000}) {
        Write(file("out"), "earlier");
        const int status = shell("ulimit -v " + std::to_string(kib) + " && \"$P\" -e in -o out 2> err");
        const std::string err = Read(file("err"));
        if (status == 0) {
            EXPECT_EQ(Read(file("out")) == whole, true) << kib << " KiB";
            EXPECT_EQ(err, "") << kib << " KiB";
        } else {
            EXPECT_EQ(status, 1) << kib << " KiB: " << err;
            EXPECT_EQ(err, "tevrin-convert: memory exhausted\n") << kib << " KiB";
            EXPECT_EQ(Read(file("out")), "earlier") << kib << " KiB";
        }
        EXPECT_TRUE(leftovers().empty()) << kib << " KiB";
    }
    // With room for the file's map but not for the threads, it converts on one.
    EXPECT_EQ(shell("ulimit -v 30000 && \"$P\" -e in > limited"), 0);
    EXPECT_EQ(Read(file("limited")) == whole, true);
#endif
}
