/*
 * Sends each log message to the console, then to the threaded hooks on the logging thread, and
 * finally to the message hooks on the main thread. A message from another thread waits in a locked
 * queue until the main thread calls DeliverPending, either directly or by logging something
 * itself. UnhandledExceptions passes an exception to its handlers and then logs it through the
 * same path. Hooks and handlers are called from snapshots of their lists, with no lock of this
 * code held.
 */
#include "engine/core/Log.h"

#include <execinfo.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>
#include "engine/core/ProcessState.h"

namespace engine {
namespace {

template <class Fn>
struct HookList {
    std::mutex mutex;
    std::vector<std::pair<std::uint64_t, Fn>> entries;
    std::uint64_t nextId = 1;

    std::uint64_t Add(Fn fn) {
        std::lock_guard lock(mutex);
        entries.emplace_back(nextId, std::move(fn));
        return nextId++;
    }
    void Remove(std::uint64_t id) {
        std::lock_guard lock(mutex);
        std::erase_if(entries, [id](const auto& e) { return e.first == id; });
    }
    // Copies the callbacks so they run without the mutex, which lets a hook add or remove hooks
    // without deadlock. A hook removed after the copy was taken is still called in that round.
    std::vector<Fn> Snapshot() {
        std::lock_guard lock(mutex);
        std::vector<Fn> out;
        out.reserve(entries.size());
        for (auto& e : entries) out.push_back(e.second);
        return out;
    }
};

HookList<Log::MessageHook>& messageHooks() {
    static HookList<Log::MessageHook> hooks;
    return hooks;
}

HookList<Log::MessageHook>& threadedHooks() {
    static HookList<Log::MessageHook> hooks;
    return hooks;
}

// Messages logged off the main thread, waiting for it.
struct PendingMessage {
    std::string text, stack;
    LogType type;
};
struct PendingMessages {
    std::mutex mutex;
    std::deque<PendingMessage> messages;
};
// The first call also registers a reset callback that empties the queue; the static flag keeps
// later calls from registering it again.
PendingMessages& pending() {
    static PendingMessages queue;
    static const bool registered = (RegisterProcessReset([] {
                                        std::lock_guard lock(queue.mutex);
                                        queue.messages.clear();
                                    }),
                                    true);
    (void)registered;
    return queue;
}

// Until SetMainThread is called, the thread that first asks counts as the main one.
std::atomic<std::thread::id>& mainThread() {
    static std::atomic<std::thread::id> id{std::this_thread::get_id()};
    return id;
}

void CallMessageHooks(const std::string& text, const std::string& stack, LogType type) {
    for (auto& hook : messageHooks().Snapshot()) hook(text, stack, type);
}

HookList<UnhandledExceptions::Handler>& exceptionHandlers() {
    static HookList<UnhandledExceptions::Handler> handlers;
    return handlers;
}

std::atomic<bool> consoleEnabled{true};
std::mutex consoleMutex;

std::string CaptureStack() {
    void* frames[32];
    int count = backtrace(frames, 32);
    char** symbols = backtrace_symbols(frames, count);
    std::string stack;
    // Starts at 2 to leave out the innermost frames, normally CaptureStack and its caller, so at
    // most 30 lines result. When backtrace_symbols returns null, the stack stays empty.
    for (int i = 2; symbols && i < count; ++i) {
        stack += symbols[i];
        stack += '\n';
    }
    // The strings live in the same block as the array, so one free releases them all.
    std::free(symbols);
    return stack;
}

}  // namespace

std::string_view ToString(LogType type) {
    switch (type) {
        case LogType::Error: return "Error";
        case LogType::Assert: return "Assert";
        case LogType::Warning: return "Warning";
        case LogType::Log: return "Log";
        case LogType::Exception: return "Exception";
    }
    return "Log";
}

void Log::Info(std::string_view text) { Write(LogType::Log, text); }
void Log::Warning(std::string_view text) { Write(LogType::Warning, text); }
void Log::Error(std::string_view text) { Write(LogType::Error, text, CaptureStack()); }
void Log::Assert(std::string_view text) { Write(LogType::Assert, text, CaptureStack()); }
void Log::Exception(std::exception_ptr error) {
    Write(LogType::Exception, DescribeException(error), CaptureStack());
}

std::string Log::StackTrace() { return CaptureStack(); }

void Log::Write(LogType type, std::string_view text, std::string_view stack) {
    if (consoleEnabled.load(std::memory_order_relaxed)) {
        std::lock_guard lock(consoleMutex);
        FILE* out = type == LogType::Log ? stdout : stderr;
        // A string_view need not end in a null character, so the lengths are passed explicitly.
        std::fprintf(out, "[%.*s] %.*s\n", int(ToString(type).size()), ToString(type).data(),
                     int(text.size()), text.data());
        std::fflush(out);
    }
    std::string textCopy(text), stackCopy(stack);
    // These run on whichever thread logs, possibly several at once, so such a hook must cope with
    // concurrent calls.
    for (auto& hook : threadedHooks().Snapshot()) hook(textCopy, stackCopy, type);
    if (OnMainThread()) {
        // Older messages from other threads go out first, so the hooks see them before this one.
        DeliverPending();
        CallMessageHooks(textCopy, stackCopy, type);
    } else {
        std::lock_guard lock(pending().mutex);
        pending().messages.push_back({std::move(textCopy), std::move(stackCopy), type});
    }
}

void Log::DeliverPending() {
    // One at a time: a hook may log, which delivers what is left first.
    for (;;) {
        PendingMessage message;
        {
            std::lock_guard lock(pending().mutex);
            if (pending().messages.empty()) return;
            message = std::move(pending().messages.front());
            pending().messages.pop_front();
        }
        // Called after the lock is released, because a hook that logs comes back here and takes
        // the same mutex. With A and B queued, a hook that logs C while handling A causes B to be
        // delivered, then C.
        CallMessageHooks(message.text, message.stack, message.type);
    }
}

void Log::SetMainThread() { mainThread() = std::this_thread::get_id(); }
bool Log::OnMainThread() { return mainThread().load() == std::this_thread::get_id(); }

Log::HookId Log::AddMessageHook(MessageHook hook) { return messageHooks().Add(std::move(hook)); }
void Log::RemoveMessageHook(HookId id) { messageHooks().Remove(id); }
Log::HookId Log::AddThreadedMessageHook(MessageHook hook) { return threadedHooks().Add(std::move(hook)); }
void Log::RemoveThreadedMessageHook(HookId id) { threadedHooks().Remove(id); }
void Log::SetConsoleEnabled(bool enabled) { consoleEnabled = enabled; }

std::string DescribeException(std::exception_ptr error) {
    // Rethrowing a null exception_ptr is undefined, so it is answered here.
    if (!error) return "no exception";
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown exception";
    }
}

UnhandledExceptions::HandlerId UnhandledExceptions::AddHandler(Handler handler) {
    return exceptionHandlers().Add(std::move(handler));
}
void UnhandledExceptions::RemoveHandler(HandlerId id) { exceptionHandlers().Remove(id); }

void UnhandledExceptions::Raise(std::exception_ptr error) {
    for (auto& handler : exceptionHandlers().Snapshot()) handler(error);
    Log::Exception(error);
}

// Keeps an exception from body away from the caller; FrameLoop::RunPosted relies on this to go on
// with the next item after one fails.
void UnhandledExceptions::Guard(const std::function<void()>& body) {
    try {
        body();
    } catch (...) {
        Raise(std::current_exception());
    }
}

void UnhandledExceptions::InstallTerminateHook() {
    // The static initializer runs once, so a repeated call cannot store this handler as its own
    // predecessor and recurse. There may be no current exception, as when std::terminate is called
    // directly, and then nothing is raised. A terminate handler must not return, hence the abort
    // should the previous one do so.
    static std::terminate_handler previous = std::set_terminate([] {
        if (auto error = std::current_exception()) Raise(error);
        if (previous) previous();
        std::abort();
    });
}

}  // namespace engine
