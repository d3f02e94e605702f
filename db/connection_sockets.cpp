// SPDX-License-Identifier: Apache-2.0
#include "db/connection_sockets.h"

#include <QHash>
#include <algorithm>
#include <mutex>

#ifdef __linux__
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#endif

namespace qs {

namespace {

#ifdef __linux__
// Calls f(fd, inode) for every socket the process holds. The link's text ("socket:[inode]") tells
// a socket without touching the descriptor, which other threads own.
template <class F>
void ForEachSocket(F&& f) {
    DIR* dir = ::opendir("/proc/self/fd");
    if (!dir) return;
    const int own = ::dirfd(dir);
    while (const dirent* e = ::readdir(dir)) {
        char* end = nullptr;
        const long fd = std::strtol(e->d_name, &end, 10);
        if (end == e->d_name || *end != '\0' || fd == own) continue;
        char target[64];
        const ssize_t n = ::readlinkat(own, e->d_name, target, sizeof target - 1);
        if (n <= 0) continue;
        target[n] = '\0';
        unsigned long inode = 0;
        if (std::sscanf(target, "socket:[%lu]", &inode) != 1) continue;
        f(static_cast<int>(fd), inode);
    }
    ::closedir(dir);
}

// The peer's port of a connected TCP socket, or -1.
int PeerPort(int fd) {
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return -1;
    if (addr.ss_family == AF_INET) return ntohs(reinterpret_cast<sockaddr_in*>(&addr)->sin_port);
    if (addr.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(&addr)->sin6_port);
    return -1;
}
#endif

std::mutex g_mutex;
QHash<QString, std::vector<int>>& Registry() {
    // Never destroyed: a database thread that outlives main() (an export ended by a signal)
    // may still close its connection while the process's exit-time destructors run.
    static auto* registry = new QHash<QString, std::vector<int>>;
    return *registry;
}

}  // namespace

SocketSnapshot SocketSnapshot::Take() {
    SocketSnapshot s;
#ifdef __linux__
    ForEachSocket([&](int, unsigned long inode) { s.inodes_.push_back(inode); });
    std::sort(s.inodes_.begin(), s.inodes_.end());
#endif
    return s;
}

std::vector<int> SocketSnapshot::NewTo(int port) const {
    std::vector<int> fds;
#ifdef __linux__
    ForEachSocket([&](int fd, unsigned long inode) {
        if (std::binary_search(inodes_.begin(), inodes_.end(), inode)) return;
        const int peer = PeerPort(fd);
        if (peer < 0 || (port > 0 && peer != port)) return;
        fds.push_back(fd);
    });
#else
    (void)port;
#endif
    return fds;
}

bool CutSockets(const std::vector<int>& fds) {
    bool any = false;
#ifdef __linux__
    for (int fd : fds)
        if (::shutdown(fd, SHUT_RDWR) == 0) any = true;
#else
    (void)fds;
#endif
    return any;
}

void RememberSockets(const QString& name, std::vector<int> fds) {
    std::lock_guard lock(g_mutex);
    Registry().insert(name, std::move(fds));
}

void ForgetSockets(const QString& name) {
    std::lock_guard lock(g_mutex);
    Registry().remove(name);
}

std::vector<int> SocketsOf(const QString& name) {
    std::lock_guard lock(g_mutex);
    return Registry().value(name);
}

}  // namespace qs
