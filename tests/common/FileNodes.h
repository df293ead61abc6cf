#pragma once
// File-system nodes that are no ordinary file, made by a test in a folder of
// its own: a private copy of the null device (the tests run as root), a FIFO,
// a socket, a folder and a symbolic link to the device copy. Each with what a
// message calls it and what it was, to tell afterwards that it is untouched.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace kavori::test {

struct TNodeCase {
    std::filesystem::path path;
    std::string kind;  // "a character device", "a FIFO (named pipe)", ...
    struct stat was {};
};

// Fails the test, saying why, when a node cannot be made.
inline std::vector<TNodeCase> MakeNodes(const std::filesystem::path& folder) {
    namespace fs = std::filesystem;
    fs::create_directories(folder);
    std::vector<TNodeCase> nodes;
    auto add = [&](const fs::path& p, const std::string& kind) {
        TNodeCase c{p, kind, {}};
        if (stat(p.c_str(), &c.was) != 0) {
            ADD_FAILURE() << "cannot stat the node " << p << ": " << std::strerror(errno);
            return;
        }
        nodes.push_back(c);
    };
    const fs::path device = folder / "null-copy";
    if (mknod(device.c_str(), S_IFCHR | 0600, makedev(1, 3)) != 0)
        ADD_FAILURE() << "cannot make a character device (mknod, needs root): " << std::strerror(errno);
    else add(device, "a character device");
    const fs::path fifo = folder / "pipe.iso";
    if (mkfifo(fifo.c_str(), 0600) != 0) ADD_FAILURE() << "cannot make a FIFO: " << std::strerror(errno);
    else add(fifo, "a FIFO (named pipe)");
    const fs::path sock = folder / "sock.iso";
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, sock.c_str(), sizeof addr.sun_path - 1);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
        ADD_FAILURE() << "cannot make a socket: " << std::strerror(errno);
    else add(sock, "a socket");
    if (fd >= 0) close(fd);
    const fs::path dir = folder / "folder.iso";
    fs::create_directories(dir);
    add(dir, "a folder");
    const fs::path link = folder / "link.iso";
    std::error_code ec;
    fs::create_symlink(device, link, ec);
    if (ec) ADD_FAILURE() << "cannot make a symbolic link: " << ec.message();
    else add(link, "a character device");
    return nodes;
}

// The node is still the one that was made: same kind, same inode, same device.
inline bool SameNode(const TNodeCase& node) {
    struct stat now {};
    if (stat(node.path.c_str(), &now) != 0) return false;
    return (now.st_mode & S_IFMT) == (node.was.st_mode & S_IFMT) && now.st_ino == node.was.st_ino &&
           now.st_dev == node.was.st_dev && now.st_rdev == node.was.st_rdev;
}

} // namespace kavori::test
