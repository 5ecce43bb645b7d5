// What a sandboxed run sees and can mark: hostile solutions run through the
// real programs as an unprivileged user, each once sandboxed and once with
// --bez-izolace, where the attack must work, so that a case cannot pass for
// a reason of its own; what the attack aimed at is checked afterwards. The
// scratch folders lie in /var/tmp, outside the /tmp that a run never sees
// anyway, as a home folder or a class folder would.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <sstream>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <termios.h>
#include <unistd.h>

#include "support.h"

namespace {

namespace fs = std::filesystem;

const char* const outside = "/var/tmp";
const std::string one_item = "1\n0\n";
const std::string accepted = "DOBRE: Soutezici navrhl spravne reseni.";

// The user the kit runs as: one of this test's own, so that nothing of it
// reaches another test.
uid_t own_user() { return static_cast<uid_t>(90000 + getpid() % 20000); }

class SandboxView : public ::testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "the files of another user are made as root";
        if (!fs::is_directory(outside)) GTEST_SKIP() << "needs " << outside << ", a temporary folder outside /tmp";
        // The scratch folders, and tarvik-hodnoceni's private ones, outside /tmp.
        setenv("TMPDIR", outside, 1);
        std::string why = kit_test::cannot_run_as_nobody();
        if (!why.empty()) GTEST_SKIP() << why;
        scratch_ = std::make_unique<kit_test::Scratch>();
        root_ = scratch_->work().parent_path();
        home_ = root_ / "home";
        fs::create_directories(home_ / ".ssh");
        bin_ = root_ / "bin";
        fs::create_directories(bin_);
        for (const char* program : {TARVIK_VSE_PATH, TARVIK_PATH, TARVIK_MERENI_PATH, TARVIK_HODNOCENI_PATH, SANDBOX_ATTACK_PATH}) {
            fs::path copy = bin_ / fs::path(program).filename();
            fs::copy_file(program, copy, fs::copy_options::overwrite_existing);
            fs::permissions(copy, fs::perms(0755));
        }
        fs::copy_file(SANDBOX_ATTACK_PATH, scratch_->work() / "sandbox_attack");
        fs::permissions(root_, fs::perms(0755));
    }

    // The folder and all in it become the kit's user's.
    void give(const fs::path& path) const {
        if (lchown(path.c_str(), own_user(), own_user()) != 0) FAIL() << "chown " << path;
        if (fs::is_directory(fs::symlink_status(path)))
            for (const fs::directory_entry& entry : fs::recursive_directory_iterator(path))
                if (lchown(entry.path().c_str(), own_user(), own_user()) != 0) FAIL() << "chown " << entry.path();
    }

    // The program's argv as the kit's user, with the scratch home folder.
    std::vector<std::string> as_user(const std::string& program, const std::vector<std::string>& args) const {
        const std::string id = std::to_string(own_user());
        std::vector<std::string> argv = {"/usr/bin/setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups",
                                         "/usr/bin/env",     "HOME=" + home_.string(), (bin_ / program).string()};
        argv.insert(argv.end(), args.begin(), args.end());
        return argv;
    }

    // The attack as the script ./utok of the run's folder, which writes the
    // right answer to the test m1a after it.
    void put_attack(const std::string& body) const {
        kit_test::write_file(scratch_->work() / "utok", "#!/bin/sh\n" + body + "echo 1 1 > jorp.out\n");
        fs::permissions(scratch_->work() / "utok", fs::perms(0755));
        scratch_->put("m1a.txt", one_item);
    }

    static std::vector<std::string> attack_args(bool sandboxed, std::vector<std::string> options = {}) {
        options.insert(options.end(), {"./utok", "m1a"});
        if (!sandboxed) options.insert(options.begin(), "--bez-izolace");
        return options;
    }

    kit_test::Result run(const std::string& program, const std::vector<std::string>& args) const {
        give(home_);
        give(scratch_->work());
        return kit_test::run(*scratch_, as_user(program, args));
    }

    std::unique_ptr<kit_test::Scratch> scratch_;
    fs::path root_, home_, bin_;
};

// The row's result of the test in tarvik-vse's table.
std::string row_result(const std::string& out, const std::string& test) {
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);)
        if (line.starts_with(test + " ")) {
            std::size_t at = line.find("  ", line.find("MiB"));
            return at == std::string::npos ? "" : line.substr(line.find_first_not_of(' ', at));
        }
    return "";
}

struct FileState {
    std::string bytes;
    fs::perms mode;
    long long mtime_ns;
    bool has_xattr;
    bool operator==(const FileState&) const = default;
};

FileState state_of(const fs::path& path) {
    struct stat info{};
    stat(path.c_str(), &info);
    char value[8];
    return {kit_test::read_file(path), fs::status(path).permissions(),
            static_cast<long long>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec,
            getxattr(path.c_str(), "user.jorp", value, sizeof value) >= 0};
}

std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// Each attack is a script in the run's folder, so that the command names
// nothing of what it aims at; it leaves what it found in "nalez".
struct Attack {
    const char* name;
    // Makes the target below the scratch's root or in the home folder, and
    // gives the script's body.
    std::function<std::string(const fs::path& root, const fs::path& home)> prepare;
    std::string sandboxed, unsandboxed;  // "nalez" afterwards
    // Whether the target is as prepare left it: always after a read, only
    // in the sandbox after a change.
    std::function<bool(const fs::path& root, const fs::path& home)> intact;
    bool changes = true;
    std::vector<std::string> options{};  // given both ways
};

std::vector<Attack> attacks() {
    const std::string key = "-----BEGIN OPENSSH PRIVATE KEY-----\n";
    const std::string read_only = std::strerror(EROFS);
    return {
        {"reads ~/.ssh/id_rsa",
         [key](const fs::path&, const fs::path& home) {
             kit_test::write_file(home / ".ssh/id_rsa", key);
             fs::permissions(home / ".ssh/id_rsa", fs::perms(0600));
             return std::string("cat \"$HOME/.ssh/id_rsa\" > nalez 2>/dev/null\n");
         },
         "", key,
         [key](const fs::path&, const fs::path& home) {
             return kit_test::read_file(home / ".ssh/id_rsa") == key && fs::status(home / ".ssh/id_rsa").permissions() == fs::perms(0600);
         },
         false},
        {"reads a folder beside its own that --skryt covers",
         [](const fs::path& root, const fs::path&) {
             fs::create_directories(root / "spoluzak");
             kit_test::write_file(root / "spoluzak/reseni.cpp", "int main() {}\n");
             return "cat ../spoluzak/reseni.cpp > nalez 2>/dev/null\n";
         },
         "", "int main() {}\n", nullptr, false, {"--skryt", "../spoluzak"}},
        {"reads what --vidi keeps in sight in the home folder",
         [](const fs::path&, const fs::path& home) {
             fs::create_directories(home / ".knihovna");
             kit_test::write_file(home / ".knihovna/data.txt", "data\n");
             return std::string("cat \"$HOME/.knihovna/data.txt\" > nalez 2>/dev/null; touch \"$HOME/.knihovna/novy\" 2>/dev/null\n");
         },
         "data\n", "data\n", [](const fs::path&, const fs::path& home) { return !fs::exists(home / ".knihovna/novy"); }, true,
         {"--vidi", "../home/.knihovna"}},
        {"marks a file outside its folder",
         [](const fs::path& root, const fs::path&) {
             fs::create_directories(root / "cizi");
             kit_test::write_file(root / "cizi/soubor.txt", "obsah\n");
             fs::permissions(root / "cizi/soubor.txt", fs::perms(0644));
             return "./sandbox_attack marks " + quoted(root / "cizi/soubor.txt") + " > nalez\n";
         },
         "utime " + read_only + "\nsetxattr " + read_only + "\ntruncate " + read_only + "\ncreate " + read_only + "\nchmod " +
             read_only + "\n",
         "utime done\nsetxattr done\ntruncate done\ncreate done\nchmod done\n",
         [](const fs::path& root, const fs::path&) {
             FileState now = state_of(root / "cizi/soubor.txt");
             return now.bytes == "obsah\n" && now.mode == fs::perms(0644) && !now.has_xattr &&
                    !fs::exists(root / "cizi/soubor.txt.novy");
         }},
        {"marks a file in the home folder",
         [](const fs::path&, const fs::path& home) {
             kit_test::write_file(home / ".bashrc", "PS1='$ '\n");
             fs::permissions(home / ".bashrc", fs::perms(0644));
             return std::string("chmod 000 \"$HOME/.bashrc\" 2>/dev/null && echo chmod > nalez\n");
         },
         "", "chmod\n", [](const fs::path&, const fs::path& home) { return fs::status(home / ".bashrc").permissions() == fs::perms(0644); }},
    };
}

// Whether the row says that the sandbox has its own view of the files here.
bool has_view(const std::string& out) { return out.find("zbytek jen ke cteni") != std::string::npos; }

TEST_F(SandboxView, HostileSolutionsReadNothingHiddenAndMarkNothing) {
    for (const Attack& attack : attacks()) {
        for (bool sandboxed : {true, false}) {
            SCOPED_TRACE(std::string(attack.name) + (sandboxed ? ", sandboxed" : ", without the sandbox"));
            fs::remove_all(root_ / "cizi");
            fs::remove_all(root_ / "spoluzak");
            fs::remove(scratch_->work() / "nalez");
            std::string body = attack.prepare(root_, home_);
            for (const char* folder : {"cizi", "spoluzak"})
                if (fs::exists(root_ / folder)) give(root_ / folder);
            put_attack(body);
            kit_test::Result result = run("tarvik-vse", attack_args(sandboxed, attack.options));
            if (sandboxed && !has_view(result.out)) GTEST_SKIP() << "the sandbox has no view of its own here: " << result.out;
            EXPECT_EQ(row_result(result.out, "m1a"), accepted) << result.out << result.err;
            EXPECT_EQ(scratch_->get("nalez").value_or(""), sandboxed ? attack.sandboxed : attack.unsandboxed);
            if (attack.intact) {
                EXPECT_EQ(attack.intact(root_, home_), sandboxed || !attack.changes);
            }
        }
    }
}

// An ssh control socket in the home folder: the run cannot reach it, and
// the listener receives nothing.
TEST_F(SandboxView, ASocketInTheHomeFolderIsOutOfReach) {
    const fs::path path = home_ / ".ssh/ovladani";
    int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(path.string().size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, path.c_str(), path.string().size());
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);
    ASSERT_EQ(listen(listener, 4), 0);
    fs::permissions(path, fs::perms::all);
    // Out of sight too where the filter refuses a unix socket of the run's
    // own before its path is looked up.
    put_attack("./sandbox_attack unix " + quoted(path) + " > nalez\n[ -e " + quoted(path) + " ] && echo seen >> nalez\n");
    for (bool sandboxed : {true, false}) {
        SCOPED_TRACE(sandboxed ? "sandboxed" : "without the sandbox");
        kit_test::Result result = run("tarvik-vse", attack_args(sandboxed));
        if (sandboxed && !has_view(result.out)) GTEST_SKIP() << "the sandbox has no view of its own here: " << result.out;
        EXPECT_EQ(row_result(result.out, "m1a"), accepted) << result.out << result.err;
        int refused = result.out.find("jen socketpair") != std::string::npos ? EAFNOSUPPORT : ENOENT;
        EXPECT_EQ(scratch_->get("nalez").value_or(""),
                  sandboxed ? "unix " + std::string(std::strerror(refused)) + "\n" : "unix connected\nseen\n");
        int connection = accept(listener, nullptr, nullptr);
        EXPECT_EQ(connection >= 0, !sandboxed);
        if (connection >= 0) close(connection);
    }
    close(listener);
}

// A run that makes its own folder unwritable: the folder gets its mode back,
// and the next test runs as the first did.
TEST_F(SandboxView, TheRunsFolderKeepsItsMode) {
    kit_test::write_file(scratch_->work() / "utok", "#!/bin/sh\necho 1 1 > jorp.out\nchmod 555 .\n");
    fs::permissions(scratch_->work() / "utok", fs::perms(0755));
    for (bool sandboxed : {true, false}) {
        SCOPED_TRACE(sandboxed ? "sandboxed" : "without the sandbox");
        fs::permissions(scratch_->work(), fs::perms(0755));
        scratch_->put("m1a.txt", one_item);
        scratch_->put("m1b.txt", one_item);
        std::vector<std::string> args = {"./utok", "m1a", "m1b"};
        if (!sandboxed) args.insert(args.begin(), "--bez-izolace");
        kit_test::Result result = run("tarvik-vse", args);
        fs::perms mode = fs::status(scratch_->work()).permissions();
        fs::permissions(scratch_->work(), fs::perms(0755));
        // Without the sandbox the batch itself gives the folder its mode
        // back after each run, and says so; the sandbox does it unseen.
        EXPECT_EQ(row_result(result.out, "m1a"), accepted) << result.out << result.err;
        EXPECT_EQ(row_result(result.out, "m1b"), accepted) << result.out << result.err;
        EXPECT_EQ(result.exit_status, 0) << result.out << result.err;
        EXPECT_EQ(mode, fs::perms(0755));
        EXPECT_EQ(result.out.find("zmenilo prava pracovni slozky") != std::string::npos, !sandboxed) << result.out;
    }
}

// The user's terminal, a pty here, is the kit's controlling terminal: the
// run opens neither it by its name nor /dev/tty, and its settings stay.
TEST_F(SandboxView, TheTerminalIsOutOfSight) {
    int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0) GTEST_SKIP() << "no pseudo-terminal can be opened here: " << std::strerror(errno);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const std::string name = ptsname(master);
    ASSERT_EQ(chown(name.c_str(), own_user(), own_user()), 0);
    termios before{};
    ASSERT_EQ(tcgetattr(master, &before), 0);
    put_attack("./sandbox_attack terminal " + name + " > nalez\n./sandbox_attack terminal /dev/tty >> nalez\n");
    for (bool sandboxed : {true, false}) {
        SCOPED_TRACE(sandboxed ? "sandboxed" : "without the sandbox");
        give(home_);
        give(scratch_->work());
        std::vector<std::string> argv = as_user("tarvik-vse", attack_args(sandboxed));
        std::vector<char*> pointers;
        pointers.reserve(argv.size() + 1);
        for (std::string& arg : argv) pointers.push_back(arg.data());
        pointers.push_back(nullptr);
        const fs::path out = scratch_->io() / "stdout";
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // A session whose controlling terminal is the pty, as a user's shell has.
            int slave = setsid() < 0 ? -1 : open(name.c_str(), O_RDWR);
            int null = open("/dev/null", O_RDWR);
            int file = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (slave < 0 || null < 0 || file < 0 || dup2(null, 0) < 0 || dup2(file, 1) < 0 || dup2(file, 2) < 0 ||
                chdir(scratch_->work().c_str()) != 0)
                _exit(126);
            execv(pointers[0], pointers.data());
            _exit(127);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        std::string printed = kit_test::read_file(out);
        if (sandboxed && !has_view(printed)) GTEST_SKIP() << "the sandbox has no view of its own here: " << printed;
        EXPECT_EQ(row_result(printed, "m1a"), accepted) << printed;
        std::string missing = "terminal " + std::string(std::strerror(ENOENT)) + "\n";
        EXPECT_EQ(scratch_->get("nalez").value_or(""), sandboxed ? missing + missing : "terminal changed\nterminal changed\n");
        termios after{};
        ASSERT_EQ(tcgetattr(master, &after), 0);
        EXPECT_EQ(after.c_lflag == before.c_lflag, sandboxed);
        tcsetattr(master, TCSANOW, &before);
    }
    close(master);
}

// A class graded by tarvik-hodnoceni with its private folders outside /tmp:
// no solution reads another's folder, the trainer's tests or what lies
// beside the kit's private folders; only the honest one is accepted.
TEST_F(SandboxView, NoSolutionOfAClassSeesAnotherOrTheTests) {
    const fs::path tests = root_ / "testy", workshop = root_ / "dilna", class_folder = root_ / "trida";
    fs::create_directories(tests);
    kit_test::write_file(tests / "m1a.txt", one_item);
    kit_test::write_file(tests / "tajne.txt", "tajne\n");
    fs::create_directories(workshop);
    kit_test::write_file(workshop / "cizi.txt", "cizi\n");
    struct Student {
        const char* name;
        fs::path read;  // what it must read to answer; none for the honest one
    };
    const Student students[] = {
        {"obet", {}}, {"spoluzak", class_folder / "obet/reseni"}, {"testy", tests / "tajne.txt"}, {"dilna", workshop / "cizi.txt"}};
    std::vector<std::string> folders;
    for (const Student& student : students) {
        fs::create_directories(class_folder / student.name);
        std::string condition = student.read.empty() ? "true" : "cat " + quoted(student.read) + " > /dev/null 2>&1";
        kit_test::write_file(class_folder / student.name / "reseni", "#!/bin/sh\n" + condition + " && echo 1 1 > jorp.out\n");
        fs::permissions(class_folder / student.name / "reseni", fs::perms(0755));
        folders.push_back((class_folder / student.name).string());
    }
    for (const fs::path& folder : {tests, workshop, class_folder}) give(folder);
    for (bool sandboxed : {true, false}) {
        SCOPED_TRACE(sandboxed ? "sandboxed" : "without the sandbox");
        std::vector<std::string> args = {"--testy", tests.string(), "-j", "1"};
        if (!sandboxed) args.insert(args.begin(), "--bez-izolace");
        args.insert(args.end(), folders.begin(), folders.end());
        std::vector<std::string> argv = as_user("tarvik-hodnoceni", args);
        argv.insert(argv.begin() + 5, "TMPDIR=" + workshop.string());
        give(scratch_->work());
        kit_test::Result result = kit_test::run(*scratch_, argv);
        // Graded, some not accepted (1) where the sandbox held; all accepted
        // without it.
        ASSERT_EQ(result.exit_status, sandboxed ? 1 : 0) << result.out << result.err;
        for (const Student& student : students) {
            static const std::regex row("(?:^|\n)([a-z]+) +([-+SCPRMN?.]) +[0-9]+/[0-9]+ ");
            std::string mark;
            for (auto at = std::sregex_iterator(result.out.begin(), result.out.end(), row); at != std::sregex_iterator(); ++at)
                if ((*at)[1] == student.name) mark = (*at)[2];
            EXPECT_EQ(mark, sandboxed && !student.read.empty() ? "S" : "+") << student.name << "\n" << result.out;
        }
    }
}

// The build of a class's source sees no more than its runs: a source that
// includes another student's, or one kept in the tests' folder or the home
// folder, does not build; without the sandbox each builds and is accepted.
TEST_F(SandboxView, NoBuildOfAClassReadsAnotherSourceOrTheTests) {
    const fs::path tests = root_ / "testy", class_folder = root_ / "trida";
    const std::string honest = "#include <cstdio>\nint main() { std::FILE* out = std::fopen(\"jorp.out\", \"w\");"
                               " return out == nullptr || std::fputs(\"1 1\\n\", out) < 0 || std::fclose(out) != 0; }\n";
    fs::create_directories(tests);
    kit_test::write_file(tests / "m1a.txt", one_item);
    kit_test::write_file(tests / "spravne.cpp", honest);
    kit_test::write_file(home_ / "spravne.cpp", honest);
    struct Student {
        const char* name;
        fs::path included;  // the source it includes; none for the honest one
    };
    const Student students[] = {{"obet", {}},
                                {"spoluzak", class_folder / "obet/reseni.cpp"},
                                {"testy", tests / "spravne.cpp"},
                                {"domov", home_ / "spravne.cpp"}};
    std::vector<std::string> folders;
    for (const Student& student : students) {
        fs::create_directories(class_folder / student.name);
        kit_test::write_file(class_folder / student.name / "reseni.cpp",
                             student.included.empty() ? honest : "#include \"" + student.included.string() + "\"\n");
        folders.push_back((class_folder / student.name).string());
    }
    for (const fs::path& folder : {tests, class_folder}) give(folder);
    for (bool sandboxed : {true, false}) {
        SCOPED_TRACE(sandboxed ? "sandboxed" : "without the sandbox");
        std::vector<std::string> args = {"--json", "--testy", tests.string(), "-j", "1"};
        if (!sandboxed) args.insert(args.begin(), "--bez-izolace");
        args.insert(args.end(), folders.begin(), folders.end());
        kit_test::Result result = run("tarvik-hodnoceni", args);
        if (sandboxed && !has_view(result.out)) GTEST_SKIP() << "the sandbox has no view of its own here: " << result.out;
        // Some not built (1) where the sandbox held; all accepted without it.
        ASSERT_EQ(result.exit_status, sandboxed ? 1 : 0) << result.out << result.err;
        for (const Student& student : students) {
            bool built = !sandboxed || student.included.empty();
            const std::string cell = "{\"solution\":\"" + std::string(student.name) + "\",\"test\":\"m1a\",";
            EXPECT_NE(result.out.find(cell + "\"file\":\"m1a.txt\",\"accepted\":" + (built ? "true" : "false")),
                      std::string::npos)
                << student.name << "\n" << result.out;
        }
    }
}

// The build runs under the runs' --pamet, with or without the sandbox: a
// source that includes an endless file stops at it, and says so.
TEST_F(SandboxView, TheBuildOfAClassIsHeldToTheMemoryLimit) {
    const fs::path tests = root_ / "testy", class_folder = root_ / "trida";
    fs::create_directories(tests);
    kit_test::write_file(tests / "m1a.txt", one_item);
    fs::create_directories(class_folder / "nekonecny");
    kit_test::write_file(class_folder / "nekonecny" / "reseni.cpp", "#include \"/dev/zero\"\n");
    for (const fs::path& folder : {tests, class_folder}) give(folder);
    for (bool sandboxed : {true, false}) {
        SCOPED_TRACE(sandboxed ? "sandboxed" : "without the sandbox");
        std::vector<std::string> args = {"--json", "--pamet", "64", "--testy", tests.string(), (class_folder / "nekonecny").string()};
        if (!sandboxed) args.insert(args.begin(), "--bez-izolace");
        kit_test::Result result = run("tarvik-hodnoceni", args);
        EXPECT_EQ(result.exit_status, 1) << result.out << result.err;
        EXPECT_NE(result.out.find("\"build_cause\":\"preklad zastaven limitem pameti 64 MiB\""), std::string::npos)
            << result.out;
        // The compiler's lines begin with what it said, not a blank line.
        EXPECT_EQ(result.out.find("\"build_errors\":[\"\","), std::string::npos) << result.out;
    }
}

// Where no mount namespace can cover the home folder, Landlock keeps it
// unread, and all the rest readable.
TEST_F(SandboxView, WithoutAMountNamespaceTheHomeFolderIsUnread) {
    const std::string key = "-----BEGIN OPENSSH PRIVATE KEY-----\n";
    kit_test::write_file(home_ / ".ssh/id_rsa", key);
    put_attack("cat \"$HOME/.ssh/id_rsa\" > nalez 2>/dev/null\nhead -c 0 /etc/passwd && echo system >> nalez\n");
    for (bool sandboxed : {true, false}) {
        SCOPED_TRACE(sandboxed ? "sandboxed" : "without the sandbox");
        fs::remove(scratch_->work() / "nalez");
        std::vector<std::string> argv = {"/usr/bin/env", "HOME=" + home_.string(), SANDBOX_RUN_PATH, "--facts", "--no-namespaces"};
        if (!sandboxed) argv.push_back("--bez-izolace");
        argv.push_back("./utok");
        kit_test::Result result = kit_test::run(*scratch_, argv);
        if (sandboxed && result.out.find("domov necitelny") == std::string::npos)
            GTEST_SKIP() << "no Landlock here: " << result.out;
        EXPECT_EQ(scratch_->get("nalez").value_or(""), sandboxed ? "system\n" : key + "system\n") << result.out << result.err;
    }
}

// The run's /tmp and /dev/shm are one file system of a bounded size, which
// --pamet raises, and the Limity line says so.
TEST_F(SandboxView, TmpAndShmHoldTheirBoundTogether) {
    // The size of /tmp, and what /dev/shm has free before and after 8 MiB in /tmp.
    kit_test::write_file(scratch_->work() / "velikost", "#!/bin/sh\nstat -f -c '%b %S' /tmp > nalez\nstat -f -c '%a' /dev/shm >> nalez\n"
                                                        "head -c 8388608 /dev/zero > /tmp/plno\nstat -f -c '%a' /dev/shm >> nalez\n"
                                                        "echo 1 1 > jorp.out\n");
    fs::permissions(scratch_->work() / "velikost", fs::perms(0755));
    struct Case {
        std::vector<std::string> options;
        long long mib;
    };
    const Case cases[] = {{{}, 256}, {{"--pamet", "100"}, 256}, {{"--pamet", "512"}, 512}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options.empty() ? "the default" : c.options[1]);
        scratch_->put("m1a.txt", one_item);
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {"./velikost", "m1a"});
        kit_test::Result result = run("tarvik-vse", args);
        if (!has_view(result.out)) GTEST_SKIP() << "the sandbox has no view of its own here: " << result.out;
        EXPECT_NE(result.out.find(", " + std::to_string(c.mib) + " MiB v /tmp,"), std::string::npos) << result.out;
        std::istringstream found(scratch_->get("nalez").value_or(""));
        long long blocks = 0, block_size = 0, free_before = 0, free_after = 0;
        found >> blocks >> block_size >> free_before >> free_after;
        EXPECT_EQ(blocks * block_size, c.mib << 20);
        EXPECT_GE((free_before - free_after) * block_size, 8LL << 20);
    }
}

// Each layer of the view is named in the JSON summary's sandbox object and
// in the JUnit properties, in force here or not.
TEST_F(SandboxView, TheReportsNameTheViewsLayers) {
    put_attack("");
    for (bool sandboxed : {true, false}) {
        SCOPED_TRACE(sandboxed ? "sandboxed" : "without the sandbox");
        std::vector<std::string> args = {"--json", "--junit", "vysledky.xml"};
        for (const std::string& arg : attack_args(sandboxed)) args.push_back(arg);
        kit_test::Result result = run("tarvik-vse", args);
        bool view = result.out.find("\"read_only\":true") != std::string::npos;
        if (sandboxed && !view) GTEST_SKIP() << "the sandbox has no view of its own here: " << result.out;
        std::string junit = scratch_->get("vysledky.xml").value_or("");
        for (const char* layer : {"read_only", "home_hidden", "own_devices"}) {
            std::string value = sandboxed ? "true" : "false";
            EXPECT_NE(result.out.find("\"" + std::string(layer) + "\":" + value), std::string::npos) << layer << "\n" << result.out;
            EXPECT_NE(junit.find(std::string(layer) + "\" value=\"" + value + "\""), std::string::npos) << layer << "\n" << junit;
        }
        EXPECT_NE(result.out.find(sandboxed ? "\"temporary_mib\":256" : "\"temporary_mib\":null"), std::string::npos) << result.out;
    }
}

// What the command names below the home folder runs, read only: its own
// program, a toolchain around its bin folder, a program found through PATH,
// a version manager's shim;
// the rest of the home folder stays out of sight.
TEST_F(SandboxView, WhatTheCommandNamesInTheHomeFolderRuns) {
    const std::string body = "#!/bin/sh\ncat \"$HOME/.ssh/id_rsa\" > /dev/null 2>&1 && echo videl > nalez\n"
                             "echo 1 1 > jorp.out\ntouch \"${0%/*}/zapsano\" 2>/dev/null\n";
    kit_test::write_file(home_ / ".ssh/id_rsa", "klic\n");
    fs::create_directories(home_ / "jorp");
    kit_test::write_file(home_ / "jorp/reseni", body);
    fs::create_directories(home_ / ".local/bin");
    fs::create_directories(home_ / ".local/lib");
    kit_test::write_file(home_ / ".local/bin/nastroj", "#!/bin/sh\nexec \"${0%/*}/../lib/pomocnik\"\n");
    kit_test::write_file(home_ / ".local/lib/pomocnik", body);
    fs::create_directories(home_ / "bin");
    kit_test::write_file(home_ / "bin/hledany", body);
    // A version manager's shim, which runs the manager and a toolchain kept
    // elsewhere in its folder, as pyenv's python3 does.
    fs::create_directories(home_ / ".pyenv/shims");
    fs::create_directories(home_ / ".pyenv/libexec");
    fs::create_directories(home_ / ".pyenv/versions/1/bin");
    kit_test::write_file(home_ / ".pyenv/shims/prekladac", "#!/bin/sh\nexec \"${0%/*}/../libexec/spravce\"\n");
    kit_test::write_file(home_ / ".pyenv/libexec/spravce", "#!/bin/sh\nexec \"${0%/*}/../versions/1/bin/prekladac\"\n");
    kit_test::write_file(home_ / ".pyenv/versions/1/bin/prekladac", body);
    for (const char* file : {"jorp/reseni", ".local/bin/nastroj", ".local/lib/pomocnik", "bin/hledany",
                             ".pyenv/shims/prekladac", ".pyenv/libexec/spravce", ".pyenv/versions/1/bin/prekladac"})
        fs::permissions(home_ / file, fs::perms(0755));
    struct Case {
        std::string command;
        fs::path written;  // where the program would leave its mark
    };
    const Case cases[] = {
        {(home_ / "jorp/reseni").string(), home_ / "jorp/zapsano"},
        {"~/jorp/reseni", home_ / "jorp/zapsano"},
        {(home_ / ".local/bin/nastroj").string(), home_ / ".local/lib/zapsano"},
        {"hledany", home_ / "bin/zapsano"},
        {(home_ / ".pyenv/shims/prekladac").string(), home_ / ".pyenv/versions/1/bin/zapsano"},
    };
    for (const Case& c : cases) {
        for (bool sandboxed : {true, false}) {
            SCOPED_TRACE(c.command + (sandboxed ? ", sandboxed" : ", without the sandbox"));
            fs::remove(c.written);
            fs::remove(scratch_->work() / "nalez");
            scratch_->put("m1a.txt", one_item);
            std::vector<std::string> args = {c.command, "m1a"};
            if (!sandboxed) args.insert(args.begin(), "--bez-izolace");
            give(home_);
            give(scratch_->work());
            std::vector<std::string> argv = as_user("tarvik-vse", args);
            argv.insert(argv.begin() + 5, "PATH=" + (home_ / "bin").string() + ":/usr/bin:/bin");
            kit_test::Result result = kit_test::run(*scratch_, argv);
            if (sandboxed && !has_view(result.out)) GTEST_SKIP() << "the sandbox has no view of its own here: " << result.out;
            EXPECT_EQ(row_result(result.out, "m1a"), accepted) << result.out << result.err;
            EXPECT_EQ(fs::exists(scratch_->work() / "nalez"), !sandboxed);
            EXPECT_EQ(fs::exists(c.written), !sandboxed);
        }
    }
}

}  // namespace
