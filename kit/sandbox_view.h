// What a sandboxed run sees of the files, set up by its init in new user and
// mount namespaces: the whole system read only, the run's folder writable,
// /tmp and /dev/shm its own and bounded, a /dev without any terminal, and the
// user's home and the folders the kit names covered by empty read-only
// folders, but for what the command names and what the user keeps in sight.
#pragma once

#include <string>
#include <vector>

struct ViewRequest {
    const char* command = nullptr;     // what it names below a covered folder stays in sight, read only
    std::vector<std::string> visible;  // absolute paths kept in sight, read only
    std::vector<std::string> hidden;   // absolute paths covered besides the home folders
    long long temporary_mib = 0;       // the size of /tmp and /dev/shm together
};

// The user's home folders, as HOME and the user database name them, found
// once; the run's folder stays in sight where it lies within one.
const std::vector<std::string>& home_folders();

// What the run must not see and what it keeps in sight anyway, as real
// paths, from the run's folder: the covered folders (the home folders,
// /run/user and those hidden asks for), and what the command names below
// them or below /tmp and /dev/shm and what visible asks for.
struct Sight {
    std::vector<std::string> covered, kept;
};
Sight sight_of(const ViewRequest& request);

// In the init, in its own user and mount namespaces with the mounts private,
// in the run's folder and before its own /proc is mounted. False with errno
// when the view cannot be had as a whole; the run then does not start.
bool set_up_view(const ViewRequest& request);
