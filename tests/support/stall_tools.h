// SPDX-License-Identifier: Apache-2.0
// Tools for tests of long and stalled database work: a loopback TCP proxy that stops forwarding
// after a set number of bytes, and a listener that never answers.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QtGlobal>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace qs::test {

// A socket listening on 127.0.0.1 at a free port, or -1.
inline int ListenOnLoopback(int& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 16) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        ::close(fd);
        return -1;
    }
    port = ntohs(addr.sin_port);
    return fd;
}

// Accepts TCP connections and never answers them (a server that hangs while connecting).
class SilentListener {
  public:
    SilentListener() { fd_ = ListenOnLoopback(port_); }
    ~SilentListener() { Close(); }
    // Closing resets the connections that wait in the queue, which frees their clients.
    void Close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    int Port() const { return port_; }
    bool Ok() const { return fd_ >= 0; }

  private:
    int fd_ = -1;
    int port_ = 0;
};

// Forwards each connection to target_port on 127.0.0.1; from each connection's server side it
// passes stall_after bytes, then stops forwarding in that direction and holds the connection open.
// StallNow() stalls every connection at once, whatever it passed; HoldNewConnections() makes
// later connections (a client library's cancel request, say) wait without ever reaching the
// server.
class StallingProxy {
  public:
    StallingProxy(int target_port, qint64 stall_after)
        : target_port_(target_port), stall_after_(stall_after) {
        listener_ = ListenOnLoopback(port_);
        if (listener_ >= 0) accepting_ = std::thread([this] { AcceptLoop(); });
    }
    ~StallingProxy() {
        stop_ = true;
        if (listener_ >= 0) ::shutdown(listener_, SHUT_RDWR);
        if (accepting_.joinable()) accepting_.join();
        for (int fd : fds_) ::shutdown(fd, SHUT_RDWR);
        for (std::thread& t : threads_) t.join();
        for (int fd : fds_) ::close(fd);
        if (listener_ >= 0) ::close(listener_);
    }
    int Port() const { return port_; }
    bool Ok() const { return listener_ >= 0; }
    bool Stalled() const { return stalled_; }
    void StallNow() { stall_all_ = true; }
    void HoldNewConnections() { hold_new_ = true; }
    // Connections accepted so far, held ones included.
    int Accepted() const { return accepted_; }

  private:
    void AcceptLoop() {
        while (!stop_) {
            const int client = ::accept(listener_, nullptr, nullptr);
            if (client < 0) return;
            ++accepted_;
            if (hold_new_) {
                fds_.push_back(client);
                continue;
            }
            const int server = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in addr{};
            addr.sin_family = AF_INET;
            addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            addr.sin_port = htons(static_cast<uint16_t>(target_port_));
            if (::connect(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
                ::close(client);
                ::close(server);
                continue;
            }
            fds_.push_back(client);
            fds_.push_back(server);
            threads_.emplace_back([this, client, server] { Pump(client, server, false); });
            threads_.emplace_back([this, client, server] { Pump(server, client, true); });
        }
    }
    void Pump(int from, int to, bool limited) {
        char buffer[16384];
        qint64 passed = 0;
        while (!stop_) {
            const ssize_t n = ::read(from, buffer, sizeof buffer);
            if (n <= 0) break;
            if (limited && stall_all_) {
                stalled_ = true;
                while (!stop_) std::this_thread::sleep_for(std::chrono::milliseconds(20));
                return;
            }
            qint64 send = n;
            if (limited && passed + n > stall_after_) send = stall_after_ - passed;
            // A peer that has gone must end the pump, not the test process by SIGPIPE.
            if (send > 0 && ::send(to, buffer, static_cast<size_t>(send), MSG_NOSIGNAL) != send)
                break;
            passed += send;
            if (limited && passed >= stall_after_) {
                stalled_ = true;
                while (!stop_) std::this_thread::sleep_for(std::chrono::milliseconds(20));
                return;
            }
        }
        ::shutdown(to, SHUT_WR);
    }

    int target_port_;
    qint64 stall_after_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<bool> stalled_{false};
    std::atomic<bool> stall_all_{false};
    std::atomic<bool> hold_new_{false};
    std::atomic<int> accepted_{0};
    std::thread accepting_;
    std::vector<int> fds_;  // the accepting thread's until it ended
    std::vector<std::thread> threads_;
};

}  // namespace qs::test
