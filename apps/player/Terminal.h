#pragma once
// The player's terminal: answer keys from standard input (raw keys on a terminal, lines
// otherwise) and the size of standard output.
#include <string>

namespace ostrin::player {

bool IsTerminal(int fd);
// Columns of the terminal on fd; 80 when it says none.
int TerminalColumns(int fd);

// Reads the answer letters y, n, c and q. On a terminal it switches standard input to
// raw keys (no echo, no line editing; Ctrl-C still interrupts) and restores the
// terminal's settings when destroyed and on the signals that end the process (INT, TERM,
// HUP, QUIT, ABRT). Otherwise it reads lines and takes the first letter of each; it
// never blocks. One at a time; main thread.
class AnswerInput {
public:
    AnswerInput();
    ~AnswerInput();
    AnswerInput(const AnswerInput&) = delete;
    AnswerInput& operator=(const AnswerInput&) = delete;

    // The letters that arrived since the last call, lower case, in order.
    std::string Poll();
    // Keys pressed on a terminal (as opposed to lines given in advance on a pipe).
    bool fromTerminal() const { return raw_; }

private:
    void ReadLines();

    bool raw_ = false;
    bool open_ = true;  // lines: until the end of input
    std::string line_;
    std::string letters_;
};

}  // namespace ostrin::player
