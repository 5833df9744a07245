// tevrin-convert: files and pipes through the shift cipher, as a text filter.
#include "convert/files.h"
#include "convert/messages.h"
#include "convert/options.h"
#include "convert/parallel_converter.h"

#include <algorithm>
#include <cerrno>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
// After <windows.h>, which it needs.
#include <shellapi.h>
#else
#include <sched.h>
#endif

namespace {

using namespace convert;

// Runs the command line filter and turns its outcome into an exit status. The arguments are parsed
// into a command; help and version text go straight to standard output, while a conversion opens
// the output once and passes each input in turn through one shared converter. Trouble with an
// input is reported and the next one is still tried, but the output is committed only when none
// had any. Leaving without the commit is what keeps an earlier output file as it was.
constexpr int kConverted = 0;
constexpr int kNotConverted = 1;
constexpr int kUsage = 2;

void Say(const std::string &message)
{
    WriteError(std::string(ProgramName) + ": " + message);
}

std::vector<std::string> Arguments(int argc, char **argv)
{
#ifdef _WIN32
    // The wide command line, so that any file name arrives whole, as UTF-8.
    (void)argc;
    (void)argv;
    int count = 0;
    wchar_t **wide = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> arguments;
    for (int i = 1; i < count; ++i) {
        const int size = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
        // The size counts the terminating null because the length was given as -1: "a.txt" gives
        // 6, and the string gets 5. A failed conversion gives 0 and an empty argument.
        std::string argument(static_cast<std::size_t>(size > 0 ? size - 1 : 0), '\0');
        WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, argument.data(), size, nullptr, nullptr);
        arguments.push_back(std::move(argument));
    }
    // The array and its strings are one allocation, freed once; the arguments are copies.
    LocalFree(wide);
    return arguments;
#else
    return std::vector<std::string>(argv + 1, argv + argc);
#endif
}

// The cores this process may run on, as nproc counts them: `taskset -c 0` means one.
unsigned UsableCores()
{
#ifndef _WIN32
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return static_cast<unsigned>(CPU_COUNT(&set));
#endif
    // Also reached when the affinity call fails. hardware_concurrency may return 0 for unknown,
    // and Run subtracts 1 from this unsigned count, so it must be at least 1.
    return std::max(std::thread::hardware_concurrency(), 1u);
}

int Run(const Options &options)
{
    std::string error;
    // Opened before any input, so that an output that cannot be opened ends the run with nothing
    // read.
    std::optional<Output> output = Output::Open(options.output, error);
    if (!output) {
        Say(error);
        return kNotConverted;
    }
    if (options.encoding == Encoding::CodePage)
        output->useCodePage();
    // This thread reads and writes; the others convert: four at most, which keep up with
    // reading from memory.
    const unsigned cores = UsableCores();
    // One core still gets one converting thread, 4 cores get 3, and 16 get 4.
    ParallelConverter converter(options.direction, options.encoding, options.strict, std::clamp(cores - 1, 1u, 4u));
    bool troubled = false;
    for (const std::string &name : options.inputs) {
        std::optional<Input> input = Input::Open(name);
        if (!input) {
            Say(QuoteName(name) + ": " + ErrorText(errno));
            troubled = true;
            continue;
        }
        // Checked before the first read of this input, while its position still shows whether
        // anything is left to read.
        if (input->isWrittenBy(*output)) {
            Say(input->name() + ": input file is output file");
            troubled = true;
            continue;
        }
        if (!converter.convert(*input, *output, !troubled, error)) {
            Say(error);
            troubled = true;
        }
        // The report is printed after a failed conversion too, and before the next input is
        // converted.
        for (const std::string &line :
             ReportLines(converter.report(), input->name(), options.direction, options.encoding, options.strict))
            Say(line);
    }
    // Returning here destroys the output uncommitted, which removes a temporary file; what was
    // written in place stays written.
    if (troubled || converter.failed())
        return kNotConverted;
    if (!output->commit(error)) {
        Say(error);
        return kNotConverted;
    }
    return kConverted;
}

} // namespace

int main(int argc, char **argv)
{
    // Must come before anything opens a file, which could otherwise be given the number of a
    // closed standard stream.
    PrepareStandardStreams();
    const std::vector<std::string> arguments = Arguments(argc, argv);
    const std::expected<Command, std::string> command = ParseArguments(arguments);
    if (!command) {
        Say(command.error());
        WriteError("Try '" + std::string(ProgramName) + " --help' for more information.");
        return kUsage;
    }
    if (command->action != Action::Convert) {
        const std::string text = command->action == Action::Help ? HelpText() : VersionText();
        std::string error;
        // Without a file name, Open returns an output in every case, so it is used unchecked.
        std::optional<Output> standardOutput = Output::Open(std::nullopt, error);
        if (!standardOutput->write({reinterpret_cast<const std::uint8_t *>(text.data()), text.size()})) {
            Say("write error: " + ErrorText(errno));
            return kNotConverted;
        }
        return kConverted;
    }
    try {
        return Run(command->options);
    } catch (const std::bad_alloc &) {
        // The output's temporary file went with the unwinding; no file was replaced.
        Say("memory exhausted");
        return kNotConverted;
    } catch (const std::system_error &failure) {
        Say(failure.what());
        return kNotConverted;
    }
}
