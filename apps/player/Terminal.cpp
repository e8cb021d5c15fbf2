/*
 * Collects answer letters without blocking, from raw keys or from lines, and hands them out
 * through Poll. The saved terminal settings and their flag are file-wide because a signal handler
 * cannot reach an object, which is why one AnswerInput at a time is the limit. The constructor
 * picks the mode once, and Poll follows it from then on.
 */
#include "Terminal.h"

#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <utility>

namespace ostrin::player {
namespace {

// The settings to restore, for the signal handler too.
struct termios savedSettings;
// Shared between normal code and the signal handler, hence the type; it is set while savedSettings
// still has to be put back.
volatile sig_atomic_t settingsChanged = 0;
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGABRT};

void RestoreSettings() {
    if (settingsChanged) tcsetattr(STDIN_FILENO, TCSANOW, &savedSettings);
    settingsChanged = 0;
}

// Restores the terminal, then lets the signal do what it does by default (the handler
// was reset on entry; the signal raised here is delivered once the handler returns).
void OnEndingSignal(int signal) {
    RestoreSettings();
    raise(signal);
}

bool IsAnswerLetter(char c) { return c == 'y' || c == 'n' || c == 'c' || c == 'q'; }

}  // namespace

bool IsTerminal(int fd) { return isatty(fd) == 1; }

int TerminalColumns(int fd) {
    winsize size{};
    // A terminal may report zero columns, which falls through to 80 as a failed call does.
    if (ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return 80;
}

AnswerInput::AnswerInput() {
    if (!IsTerminal(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &savedSettings) != 0) return;
    struct sigaction action {};
    action.sa_handler = OnEndingSignal;
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    // The handlers go in before the mode changes, so that an ending signal in between cannot leave
    // the shell without echo.
    for (int signal : kEndingSignals) sigaction(signal, &action, nullptr);

    struct termios raw = savedSettings;
    raw.c_lflag &= ~tcflag_t(ICANON | ECHO);
    // With both values zero, read returns at once with 0 when no key is waiting, which ends the
    // loop in Poll.
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    // Set ahead of the call so that a signal arriving right after the switch still restores; taken
    // back below if the switch fails.
    settingsChanged = 1;
    raw_ = tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
    if (!raw_) settingsChanged = 0;
}

AnswerInput::~AnswerInput() {
    if (!raw_) return;
    RestoreSettings();
    for (int signal : kEndingSignals) ::signal(signal, SIG_DFL);
}

std::string AnswerInput::Poll() {
    if (raw_) {
        char buffer[64];
        ssize_t count;
        while ((count = read(STDIN_FILENO, buffer, sizeof buffer)) > 0) {
            for (ssize_t i = 0; i < count; ++i) {
                const char c = char(std::tolower(static_cast<unsigned char>(buffer[i])));
                if (IsAnswerLetter(c)) letters_ += c;
            }
        }
    } else {
        ReadLines();
    }
    return std::exchange(letters_, {});
}

void AnswerInput::ReadLines() {
    while (open_) {
        pollfd input{STDIN_FILENO, POLLIN, 0};
        // A closed pipe may report only POLLHUP, which must lead on to the read that finds the end
        // of input.
        if (poll(&input, 1, 0) <= 0 || !(input.revents & (POLLIN | POLLHUP))) return;
        char buffer[256];
        const ssize_t count = read(STDIN_FILENO, buffer, sizeof buffer);
        if (count <= 0) {
            open_ = false;  // end of input (or an input that cannot be read)
            // A made-up newline completes a last line that lacks one: "y" and then end of input
            // still gives y. The loop below runs once for it, since max(count, 1) is 1.
            buffer[0] = '\n';
        }
        for (ssize_t i = 0; i < std::max<ssize_t>(count, 1); ++i) {
            if (buffer[i] != '\n') {
                line_ += buffer[i];
                continue;
            }
            // Only the first character that is not a space counts: "  Yes" gives y, while "ok y"
            // gives nothing because o is no answer letter.
            for (char c : line_) {
                if (std::isspace(static_cast<unsigned char>(c))) continue;
                c = char(std::tolower(static_cast<unsigned char>(c)));
                if (IsAnswerLetter(c)) letters_ += c;
                break;
            }
            line_.clear();
        }
    }
}

}  // namespace ostrin::player
