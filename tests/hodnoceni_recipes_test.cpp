// The README's recipes for grading a class on many machines, run as written:
// GNU parallel over real SSH to an sshd of the test's own on the loopback
// address, with two hosts that are two folders; and the lines that a Slurm
// job array, a Kubernetes Indexed Job and a GitHub Actions matrix run, with
// the variables those engines give. Each merged matrix and its status must
// be those of the class graded at once.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "hodnoceni_class.h"
#include "support.h"

namespace {

namespace fs = std::filesystem;
using namespace hodnoceni_test;

// The README's fenced block of this language that holds the text.
std::string readme_block(const std::string& language, const std::string& holding) {
    // Each opening fence of the language is tried in turn, and the first block that holds the text
    // is returned; if a block has no closing fence, end is npos and substr takes the rest of the
    // README. The empty string means no block matched, and callers assert against it.
    std::string readme = kit_test::read_file(README_PATH), fence = "```" + language + "\n";
    // Searching again from at + 1 moves past this fence, so each fence is tried once.
    for (std::size_t at = readme.find(fence); at != std::string::npos; at = readme.find(fence, at + 1)) {
        std::size_t start = at + fence.size(), end = readme.find("```\n", start);
        std::string block = readme.substr(start, end - start);
        if (block.find(holding) != std::string::npos) return block;
    }
    return "";
}

// This is the folder of the built tarvik-hodnoceni, which shell() and the hosts' ForceCommand put
// first on PATH so that recipes can call the kit's programs by name.
std::string folder_of_programs() { return fs::path(TARVIK_HODNOCENI_PATH).parent_path().string(); }

std::string on_path(const std::string& name) {
    // Only these four folders are searched, not the caller's PATH; the result is the full path of
    // the first executable, or an empty string.
    for (const char* folder : {"/usr/sbin", "/usr/bin", "/sbin", "/bin"})
        if (access((std::string(folder) + "/" + name).c_str(), X_OK) == 0) return std::string(folder) + "/" + name;
    return "";
}

// A class of eight on two tests, in work()/trida with the tests in
// work()/testy, and its matrix graded at once.
struct Eight {
    Class grading_class{{"m1a", "m2b"}};
    kit_test::Result at_once;

    Eight() {
        grading_class.eight();
        std::vector<std::string> arguments = {"--testy", "testy"};
        // Every entry of the class folder is graded, named relative to work() as the recipes name
        // it.
        for (const fs::directory_entry& entry : fs::directory_iterator(grading_class.folder))
            arguments.push_back("trida/" + entry.path().filename().string());
        // at_once is the reference that every merged run in both tests is compared with.
        at_once = grading_class.grade(arguments);
    }
    // A shell line run in work(), the kit's programs on PATH, no engine's variables.
    kit_test::Result shell(const std::string& line, const std::vector<std::string>& variables = {}) const {
        std::vector<std::string> with = {"PATH=" + folder_of_programs() + ":" + std::getenv("PATH")};
        with.insert(with.end(), variables.begin(), variables.end());
        // The caller's engine variables are appended after Class::without_engines() and before
        // bash, so a job sees the variables of its own part.
        std::vector<std::string> argv = Class::without_engines();
        argv.insert(argv.end(), with.begin(), with.end());
        argv.insert(argv.end(), {"/bin/bash", "-c", line});
        return kit_test::run(grading_class.scratch, argv);
    }
};

// Two ports free on the loopback address now.
std::vector<int> free_ports() {
    std::vector<int> sockets, ports;
    for (int i = 0; i < 2; ++i) {
        // Binding to port 0 makes the kernel choose a port, and getsockname reads which one it
        // chose. Both sockets stay open until both are bound, so the two ports differ; they are
        // then closed so that sshd can bind them.
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
            getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            return {};
        sockets.push_back(fd);
        ports.push_back(ntohs(address.sin_port));
    }
    for (int fd : sockets) close(fd);
    return ports;
}

// An sshd of the test's own on two loopback ports, each a host whose login
// folder, HOME and TMPDIR lie in a folder of its own; stopped at the end.
struct Hosts {
    fs::path root;
    std::vector<fs::path> folders;
    // config is the client file passed to ssh -F. lacks holds the reason to skip, and it stays
    // empty only when both hosts are ready.
    std::string config, lacks;
    std::optional<kit_test::Started> server_process;
    // This is set only when this object created /run/sshd, so the destructor never removes one
    // that already existed.
    bool made_privilege_folder = false;

    explicit Hosts(const kit_test::Scratch& scratch) {
        root = scratch.io() / "ssh";
        std::string sshd_program = on_path("sshd"), keygen = on_path("ssh-keygen");
        // The map is sorted by name, so with sshd and tar missing, lacks becomes "missing sshd
        // (Debian: openssh-server), tar (Debian: tar)".
        for (const auto& [program, package] : std::map<std::string, std::string>{
                 {"sshd", "openssh-server"}, {"ssh", "openssh-client"}, {"parallel", "parallel"}, {"rsync", "rsync"},
                 {"perl", "perl"}, {"tar", "tar"}})
            if (on_path(program).empty())
                lacks.append(lacks.empty() ? "" : ", ").append(program).append(" (Debian: ").append(package).append(")");
        if (!lacks.empty()) {
            lacks = "missing " + lacks;
            return;
        }
        // The root is written unquoted into sshd_config and into the shell line that ForceCommand
        // runs, so these characters would split or expand it.
        if (root.string().find_first_of(" \"'$\\`") != std::string::npos) {
            lacks = "the scratch folder's path needs quoting in sshd_config: " + root.string();
            return;
        }
        const passwd* user = getpwuid(geteuid());
        std::vector<int> ports = free_ports();
        if (user == nullptr || ports.size() != 2) {
            lacks = "no user name or no free port on the loopback address";
            return;
        }
        struct stat info{};
        // sshd needs this privilege-separation folder to exist; only root may create it.
        if (stat("/run/sshd", &info) != 0) {
            if (geteuid() != 0) {
                lacks = "sshd needs /run/sshd, which only root can make";
                return;
            }
            made_privilege_folder = mkdir("/run/sshd", 0755) == 0;
        }
        fs::create_directories(root);
        // The keys have empty passphrases (-N ""), so BatchMode logins never prompt.
        for (const char* key : {"host_key", "user_key"})
            kit_test::run(scratch, {keygen, "-q", "-t", "ed25519", "-N", "", "-f", (root / key).string()});
        fs::copy_file(root / "user_key.pub", root / "authorized_keys");
        // StrictModes no lets sshd accept key files in the scratch folder whatever their ownership
        // and modes are.
        std::string server = "ListenAddress 127.0.0.1\nHostKey " + (root / "host_key").string() +
                             "\nAuthorizedKeysFile " + (root / "authorized_keys").string() +
                             "\nPidFile none\nStrictModes no\nPasswordAuthentication no\nKbdInteractiveAuthentication no\nUsePAM no\n"
                             "PermitRootLogin prohibit-password\n";
        std::string client;
        for (std::size_t i = 0; i < 2; ++i) {
            fs::path host = root / ("host" + std::to_string(i + 1));
            fs::create_directories(host / "home");
            fs::create_directories(host / "tmp");
            folders.push_back(host);
            // The Port lines are inserted at the front because everything after a Match line
            // belongs to that Match block; after the loop the file starts with the second port,
            // then the first.
            server.insert(0, "Port " + std::to_string(ports[i]) + "\n");
            // One sshd serves both hosts. Match LocalPort chooses the host by the port that was
            // reached, and ForceCommand replaces the requested command: it enters the host's home
            // folder, sets HOME, TMPDIR and PATH, and then evals the command that ssh actually
            // sent.
            server += "Match LocalPort " + std::to_string(ports[i]) + "\n  ForceCommand cd " + (host / "home").string() +
                      " && HOME=" + (host / "home").string() + " TMPDIR=" + (host / "tmp").string() + " PATH=" +
                      folder_of_programs() + ":$PATH && export HOME TMPDIR PATH && eval \"$SSH_ORIGINAL_COMMAND\"\n";
            client += "Host host" + std::to_string(i + 1) + "\n  HostName 127.0.0.1\n  Port " + std::to_string(ports[i]) + "\n";
        }
        // The host key is new on each run, so host-key checking is off and known hosts go to
        // /dev/null; BatchMode makes a failed login fail instead of prompting.
        client += "Host *\n  User " + std::string(user->pw_name) + "\n  IdentityFile " + (root / "user_key").string() +
                  "\n  IdentitiesOnly yes\n  StrictHostKeyChecking no\n  UserKnownHostsFile /dev/null\n"
                  "  LogLevel ERROR\n  BatchMode yes\n";
        kit_test::write_file(root / "sshd_config", server);
        kit_test::write_file(root / "ssh_config", client);
        config = (root / "ssh_config").string();
        // -D keeps sshd in the foreground, so the started pid is sshd itself and SIGTERM in the
        // destructor reaches it. -E writes the log that is shown if sshd never listens.
        server_process = kit_test::start(scratch, {sshd_program, "-D", "-f", (root / "sshd_config").string(), "-E",
                                                   (root / "sshd.log").string()});
        // Waiting for a start, not timing it: a busy machine may take long.
        for (int attempt = 0; attempt < 600 && !listening(ports); ++attempt) usleep(50000);
        if (!listening(ports)) lacks = "sshd did not listen: " + kit_test::read_file(root / "sshd.log");
    }
    // This returns true only if a connection succeeds on every port; it returns false at the first
    // port that refuses.
    static bool listening(const std::vector<int>& ports) {
        for (int port : ports) {
            int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            address.sin_port = htons(static_cast<std::uint16_t>(port));
            bool connected = fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
            if (fd >= 0) close(fd);
            if (!connected) return false;
        }
        return true;
    }
    // When the constructor stopped early, server_process is empty and only the /run/sshd check
    // runs.
    ~Hosts() {
        if (server_process) {
            kill(server_process->pid, SIGTERM);
            kit_test::wait_for(*server_process);
        }
        if (made_privilege_folder) rmdir("/run/sshd");
    }
    // What the host holds in its login folder and its temporary folder.
    std::vector<std::string> left(std::size_t host) const {
        std::vector<std::string> found;
        for (const char* inner : {"home", "tmp"})
            for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folders[host] / inner))
                found.push_back(fs::relative(entry.path(), folders[host]).string());
        return found;
    }
};

TEST(GradingRecipes, GnuParallelOverSshLeavesNothingAndMergesToTheWhole) {
    SKIP_WITHOUT_BATCH();
    std::string recipe = readme_block("sh", "parallel -S");
    ASSERT_NE(recipe, "") << "no GNU parallel recipe in the README";
    Eight run;
    Hosts hosts(run.grading_class.scratch);
    if (!hosts.lacks.empty()) GTEST_SKIP() << hosts.lacks;
    // At least one of the eight solutions is not accepted, so the class graded at once exits with
    // status 1.
    ASSERT_EQ(run.at_once.exit_status, 1) << run.at_once.err;
    fs::create_directories(run.grading_class.scratch.io() / "domov");
    // PARALLEL_SSH makes GNU parallel reach host1 and host2 through the test's own ssh_config.
    // HOME points at a new folder, so parallel's own files are written there and not in the user's
    // home.
    kit_test::Result merged = run.shell(recipe, {"PARALLEL_SSH=ssh -F " + hosts.config,
                                                 "HOME=" + (run.grading_class.scratch.io() / "domov").string()});
    EXPECT_EQ(merged.exit_status, run.at_once.exit_status) << merged.out << merged.err;
    EXPECT_EQ(marks_of(merged.out), marks_of(run.at_once.out)) << merged.out << merged.err;
    EXPECT_EQ(marks_of(merged.out).size(), 8U) << merged.out;
    for (std::size_t host = 0; host < 2; ++host) EXPECT_EQ(hosts.left(host), std::vector<std::string>{}) << host;
    const fs::path& work = run.grading_class.scratch.work();
    EXPECT_FALSE(fs::exists(work / "trida.tar"));
    // These assertions expect the recipe to leave four part files and the page in work(), and to
    // remove its tar archive.
    for (int part = 1; part <= 4; ++part) EXPECT_TRUE(fs::exists(work / ("dil-" + std::to_string(part) + ".jsonl")));
    EXPECT_TRUE(fs::exists(work / "trida.html"));
}

// The engines' own lines from the README, each job run with the variables
// its engine gives it, then merged.
TEST(GradingRecipes, TheEnginesLinesGradeTheirParts) {
    SKIP_WITHOUT_BATCH();
    Eight run;
    std::string slurm = readme_block("sh", "#SBATCH"), github = readme_block("yaml", "matrix:"),
                kubernetes = readme_block("yaml", "completionMode: Indexed");
    ASSERT_NE(slurm, "");
    ASSERT_NE(github, "");
    std::smatch found;
    // Only the shell line inside the container's command is kept.
    ASSERT_TRUE(std::regex_search(kubernetes, found, std::regex("command: \\[sh, -c, '([^']*)'\\]"))) << kubernetes;
    // Removing "/data/" makes the job's paths relative to work(), where shell() runs the line.
    std::string indexed = std::regex_replace(found[1].str(), std::regex("/data/"), "");
    // The step is made of the lines indented ten spaces below "- run: |"; bash ignores the
    // indentation that found[1] keeps.
    ASSERT_TRUE(std::regex_search(github, found, std::regex("- run: \\|\n((          .*\n)+)"))) << github;
    std::string matrix_step = found[1];
    struct Engine {
        const char* name;
        int parts;
        std::string line;
        // Captureless lambdas convert to this function pointer.
        std::vector<std::string> (*variables)(int part);
    } engines[] = {
        {"slurm", 8, slurm,
         [](int part) {
             // Slurm numbers the tasks 1 to 8. Kubernetes counts from 0, so part 1 gets
             // JOB_COMPLETION_INDEX=0.
             return std::vector<std::string>{"SLURM_ARRAY_TASK_ID=" + std::to_string(part), "SLURM_ARRAY_TASK_COUNT=8",
                                             "SLURM_ARRAY_TASK_MIN=1", "SLURM_ARRAY_TASK_MAX=8"};
         }},
        {"kubernetes", 8, indexed,
         [](int part) { return std::vector<std::string>{"JOB_COMPLETION_INDEX=" + std::to_string(part - 1)}; }},
        {"github", 4, matrix_step, [](int) { return std::vector<std::string>{}; }},
    };
    for (const Engine& engine : engines) {
        // Clearing the previous engine's parts first means that each merge reads only this
        // engine's jobs.
        kit_test::Result cleared = run.shell("rm -f dil-*.jsonl");
        ASSERT_EQ(cleared.exit_status, 0);
        for (int part = 1; part <= engine.parts; ++part) {
            // GitHub replaces ${{ matrix.part }} before the shell runs, so the test does the same;
            // Slurm and Kubernetes lines have no match and run unchanged.
            std::string line = std::regex_replace(engine.line, std::regex("\\$\\{\\{ matrix\\.part \\}\\}"), std::to_string(part));
            kit_test::Result job = run.shell(line, engine.variables(part));
            // Graded: 0, or 1 where a part holds a solution not accepted and no
            // wrapper makes that a success.
            EXPECT_LE(job.exit_status, 1) << engine.name << " " << part << "\n" << job.err;
            EXPECT_GE(job.exit_status, 0) << engine.name << " " << part << "\n" << job.err;
        }
        // The glob gathers every part file that this engine's jobs wrote, 8 for Slurm and
        // Kubernetes and 4 for GitHub.
        kit_test::Result merged = run.shell("tarvik-hodnoceni --spojit dil-*.jsonl");
        EXPECT_EQ(merged.exit_status, run.at_once.exit_status) << engine.name << "\n" << merged.err;
        EXPECT_EQ(marks_of(merged.out), marks_of(run.at_once.out)) << engine.name << "\n" << merged.out;
    }
}

}  // namespace
