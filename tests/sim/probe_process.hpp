// Runs a probe program (the simulator's vlxsim_probe, or the loading tests' own) in a fresh
// process with a chosen environment.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace vlxsim_test {

using Variables = std::vector<std::pair<std::string, std::string>>;

// One line of the probe's output: "OPERATION STATUS ERROR [RESULT]".
struct ProbeLine {
    std::string operation;
    std::int64_t status = 0;
    std::uint32_t error = 0;
    std::string result;
};

struct ProbeResult {
    int exit_code = -1;
    std::vector<ProbeLine> lines;
    std::string errors; // what it wrote on standard error
};

// A folder of its own for one test, removed with everything in it afterwards.
class TemporaryFolder {
public:
    TemporaryFolder();
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    ~TemporaryFolder();

    [[nodiscard]] const std::string& path() const { return m_path; }
    [[nodiscard]] std::string file(const std::string& name) const { return m_path + "/" + name; }
    [[nodiscard]] std::vector<std::string> entries() const;

private:
    std::string m_path;
};

// `program` started with `variables` added to this process's environment, whose own VLXSIM_...
// variables, VOLARINHELPER_SCANNER_LIBRARY and those `variables` name are dropped; its output
// goes to files in `folder`.
class Probe {
public:
    Probe(std::string program, const TemporaryFolder& folder, const Variables& variables,
          const std::vector<std::string>& operations);
    Probe(const Probe&) = delete;
    Probe& operator=(const Probe&) = delete;
    ~Probe();

    ProbeResult wait();

private:
    void start(const Variables& variables, const std::vector<std::string>& operations);
    [[nodiscard]] bool running() const;
    int finish(); // waits for the probe's end and returns its exit code

#if defined(_WIN32)
    void* m_process = nullptr; // its process HANDLE
#else
    int m_process = -1;
#endif
    std::string m_program;
    std::string m_output;
    std::string m_errors;
};

ProbeResult run_probe(const std::string& program, const TemporaryFolder& folder, const Variables& variables,
                      const std::vector<std::string>& operations);

std::vector<std::uint8_t> read_bytes(const std::string& path);
void write_bytes(const std::string& path, const std::vector<std::uint8_t>& bytes);

} // namespace vlxsim_test
