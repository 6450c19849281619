// The process an update's StormLib work runs in.
//
// StormLib's writer crashes, asserts and hangs on archives its reader takes;
// none of that may reach the window. Each update forks a worker that holds
// the working copy open with StormLib and serves the layer's calls as
// requests over a socket, each with a deadline that scales with its work. A
// worker that dies, overruns or answers what was not asked is killed, and
// the update fails as any failed update does. The worker has only its socket,
// the working copy and the original's descriptor open, a memory limit, a
// file-size limit the window's side raises as the change grows (so that a
// write far beyond what the change can add fails instead of blowing the file
// up), no core dumps, and dies with the thread that made it.

#include "platform/archivelib_internal.h"

#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace mpq::detail {

UpdateHooks& Hooks() {
    static UpdateHooks hooks;
    return hooks;
}

// ---- messages ----------------------------------------------------------------

Message& Message::U32(std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes.push_back(char((v >> (8 * i)) & 0xFF));
    return *this;
}

Message& Message::U64(std::uint64_t v) {
    U32(std::uint32_t(v));
    return U32(std::uint32_t(v >> 32));
}

Message& Message::Str(std::string_view s) {
    U64(s.size());
    bytes.append(s);
    return *this;
}

std::uint32_t Parse::U32() {
    if (rest.size() < 4) {
        ok = false;
        return 0;
    }
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= std::uint32_t(static_cast<unsigned char>(rest[std::size_t(i)])) << (8 * i);
    rest.remove_prefix(4);
    return v;
}

std::uint64_t Parse::U64() {
    const std::uint64_t low = U32();
    return low | std::uint64_t(U32()) << 32;
}

std::string Parse::Str() {
    const std::uint64_t size = U64();
    if (!ok || size > rest.size()) {
        ok = false;
        return {};
    }
    std::string s(rest.substr(0, std::size_t(size)));
    rest.remove_prefix(std::size_t(size));
    return s;
}

namespace {

// Fixed descriptors in the worker.
constexpr int kWorkerSocket = 3;

// A reply may carry a stored file whole; a bigger length is garbage.
constexpr std::uint64_t kMaxFrame = kMaxListBytes + (1u << 20);

// The worker's memory beyond what the window's process had mapped when it
// forked (the worker starts as a copy of it).
constexpr std::uint64_t kWorkerMemory = 1ull << 30;

double Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Waits until fd is ready for events, until deadline (< 0: forever).
bool WaitFor(int fd, short events, double deadline) {
    for (;;) {
        int timeout = -1;
        if (deadline >= 0) {
            const double left = deadline - Now();
            if (left <= 0) return false;
            timeout = int(left * 1000) + 1;
        }
        pollfd p{fd, events, 0};
        const int n = ::poll(&p, 1, timeout);
        if (n > 0) return (p.revents & events) != 0 || !(p.revents & (POLLERR | POLLNVAL));
        if (n < 0 && errno != EINTR) return false;
    }
}

bool SendAll(int fd, const char* data, std::size_t size, double deadline) {
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            data += n;
            size -= std::size_t(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!WaitFor(fd, POLLOUT, deadline)) return false;
        } else {
            return false;
        }
    }
    return true;
}

// How long a side keeps asking before it sleeps on the socket. A request
// is mostly answered within it, and the next add follows as fast: waking a
// sleeping process costs far more than the asking, most of all on a busy
// machine, and ten thousand adds are ten thousand round trips.
constexpr double kSpinSeconds = 0.001;

// What one read asks for at least: requests sent side by side arrive in
// one read, not two each.
constexpr std::size_t kReadAhead = 64u << 10;

// Reads whatever the other side has sent, at least one byte, into the end
// of buffer (up to want bytes), waiting until deadline.
bool RecvSome(int fd, std::string* buffer, std::size_t want, double deadline) {
    const double spinUntil = Now() + kSpinSeconds;
    const std::size_t had = buffer->size();
    try {
        buffer->resize(had + want);
    } catch (const std::bad_alloc&) {
        return false;
    }
    for (;;) {
        const ssize_t n = ::recv(fd, buffer->data() + had, want, MSG_DONTWAIT);
        if (n > 0) {
            buffer->resize(had + std::size_t(n));
            return true;
        }
        if (n == 0) break;  // the other side is gone
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) break;
        if (Now() < spinUntil) {
            ::sched_yield();  // the other side may need this processor
            continue;
        }
        if (!WaitFor(fd, POLLIN, deadline)) break;
    }
    buffer->resize(had);
    return false;
}

}  // namespace

std::optional<std::uint64_t> FrameReader::NextLength() const {
    if (buffer_.size() - at_ < 8) return std::nullopt;
    Parse p{std::string_view(buffer_).substr(at_, 8)};
    return p.U64();
}

bool FrameReader::HasFrame() const {
    const auto size = NextLength();
    return size && (*size > kMaxFrame || buffer_.size() - at_ - 8 >= *size);
}

bool FrameReader::Next(int fd, std::string* frame, double deadline) {
    for (;;) {
        const std::size_t have = buffer_.size() - at_;
        std::size_t want = kReadAhead;
        if (const auto length = NextLength()) {
            const std::uint64_t size = *length;
            if (size > kMaxFrame) return false;
            if (have - 8 >= size) {
                if (at_ == 0 && have - 8 == size) {
                    // A frame alone in the buffer (a stored file, say) is
                    // handed over, not copied.
                    buffer_.erase(0, 8);
                    frame->swap(buffer_);
                    buffer_.clear();
                } else {
                    frame->assign(buffer_, at_ + 8, std::size_t(size));
                    at_ += 8 + std::size_t(size);
                }
                return true;
            }
            want = std::max<std::size_t>(want, std::size_t(size) + 8 - have);
        }
        // What was taken goes before more is read.
        buffer_.erase(0, at_);
        at_ = 0;
        if (!RecvSome(fd, &buffer_, want, deadline)) return false;
    }
}

namespace {

void AppendFrame(std::string* out, const std::string& bytes) {
    Message head;
    head.U64(bytes.size());
    out->append(head.bytes);
    out->append(bytes);
}

// One frame: its length, then its bytes.
bool SendFrame(int fd, const std::string& bytes, double deadline) {
    std::string frame;
    AppendFrame(&frame, bytes);
    return SendAll(fd, frame.data(), frame.size(), deadline);
}

rlim_t HardFileLimit() {
    rlimit now{};
    if (::getrlimit(RLIMIT_FSIZE, &now) != 0) return RLIM_INFINITY;
    return now.rlim_max;
}

// Replies the worker holds back while more quick requests wait: the
// window's side gets them a few at a time, and the worker makes one write
// for them.
constexpr int kHeldReplies = 8;

[[noreturn]] void ServeForever(WorkerServe serve, WorkerQuick quick) {
    FrameReader in;
    std::string request, out;
    int held = 0;
    auto flush = [&] {
        if (out.empty()) return;
        if (!SendAll(kWorkerSocket, out.data(), out.size(), -1)) _exit(0);  // the window's side is gone
        out.clear();
        held = 0;
    };
    for (;;) {
        // Before it waits for a request, every reply so far goes out.
        if (!in.HasFrame()) flush();
        if (!in.Next(kWorkerSocket, &request, -1)) _exit(0);  // the window's side ended the update
        Parse p{request};
        const auto code = Request(p.U32());
        const UpdateHooks& hooks = Hooks();
        if (!quick(code, p)) flush();
        if (hooks.fault && hooks.faultOn == code) {
            flush();
            if (hooks.fault == 'c') ::raise(SIGSEGV);
            if (hooks.fault == 'h')
                for (;;) ::pause();
            if (hooks.fault == 'g') {
                SendFrame(kWorkerSocket, "garbage", -1);
                continue;
            }
        }
        Message reply;
        reply.U32(std::uint32_t(code));
        serve(code, p, &reply);
        AppendFrame(&out, reply.bytes);
        if (++held >= kHeldReplies) flush();
    }
}

}  // namespace

std::unique_ptr<Worker> Worker::Start(WorkerServe serve, WorkerQuick quick, const int (&keep)[2],
                                      std::uint64_t fileLimit) {
    int sv[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return nullptr;
    const std::uint64_t memory = AddressSpaceInUse() + kWorkerMemory;
    const rlim_t hardFileLimit = HardFileLimit();
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(sv[0]);
        ::close(sv[1]);
        return nullptr;
    }
    if (pid == 0) {
        // Only StormLib, the C library and this layer run here; no exit
        // handlers, no stdio, nothing of the window.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) _exit(1);
        // The socket, the working copy and the original at fixed numbers;
        // every other descriptor (locks of other archives among them) goes.
        int fds[3] = {sv[1], keep[0], keep[1]};
        for (int i = 0; i < 3; ++i) {
            if (fds[i] < 0) continue;
            const int moved = ::fcntl(fds[i], F_DUPFD_CLOEXEC, 16);
            if (moved < 0) _exit(1);
            fds[i] = moved;
        }
        for (int i = 0; i < 3; ++i) {
            if (fds[i] < 0)
                ::close(kWorkerSocket + i);
            else if (::dup2(fds[i], kWorkerSocket + i) < 0)
                _exit(1);
        }
        ::close_range(kWorkerSocket + 3, ~0u, 0);
        ContainChild(memory);
        ::signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails instead
        ::signal(SIGPIPE, SIG_IGN);
        const rlimit files{rlim_t(fileLimit), hardFileLimit};
        ::setrlimit(RLIMIT_FSIZE, &files);
        ServeForever(serve, quick);
    }
    ::close(sv[1]);
    auto worker = std::unique_ptr<Worker>(new Worker);
    worker->pid_ = pid;
    worker->socket_ = sv[0];
    worker->hardFileLimit_ = std::uint64_t(hardFileLimit);
    return worker;
}

Worker::~Worker() { End(); }

void Worker::End() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    if (socket_ >= 0) ::close(socket_);
    pid_ = -1;
    socket_ = -1;
}

bool Worker::SetFileLimit(std::uint64_t bytes) {
    if (pid_ <= 0) return false;
    const rlimit files{rlim_t(bytes), rlim_t(hardFileLimit_)};
    return ::prlimit(pid_, RLIMIT_FSIZE, &files, nullptr) == 0;
}

bool Worker::Send(const Message& request, double seconds) {
    if (pid_ <= 0) return false;
    if (!SendFrame(socket_, request.bytes, Now() + seconds * Hooks().deadlineScale)) {
        End();
        return false;
    }
    return true;
}

bool Worker::Receive(std::uint32_t code, Parse* reply, double seconds) {
    if (pid_ <= 0) return false;
    if (!replies_.Next(socket_, &reply_, Now() + seconds * Hooks().deadlineScale)) {
        End();
        return false;
    }
    *reply = Parse{reply_};
    if (reply->U32() != code || !reply->ok) {
        End();
        return false;
    }
    return true;
}

bool Worker::Call(const Message& request, Parse* reply, double seconds) {
    Parse head{request.bytes};
    const std::uint32_t code = head.U32();
    // One deadline for the two halves, as one request.
    const double start = Now();
    if (!Send(request, seconds)) return false;
    return Receive(code, reply, std::max(0.0, seconds - (Now() - start) / Hooks().deadlineScale));
}

}  // namespace mpq::detail
