#include "engine/assets/AsyncOperation.h"

namespace engine::assets {

void AsyncOperation::Succeed() { Finish(OperationStatus::Succeeded); }

void AsyncOperation::Fail(std::string error) {
    error_ = std::move(error);
    Finish(OperationStatus::Failed);
}

void AsyncOperation::Finish(OperationStatus status) {
    if (IsDone()) return;
    status_ = status;
    // A resumed waiter may drop the last reference to this operation; ResumeAll takes
    // every waiter off the list before it resumes the first.
    waiters_.ResumeAll();
}

std::string_view ToString(OperationStatus status) {
    switch (status) {
        case OperationStatus::None: return "None";
        case OperationStatus::Processing: return "Processing";
        case OperationStatus::Succeeded: return "Succeeded";
        case OperationStatus::Failed: return "Failed";
    }
    return "Unknown";
}

}  // namespace engine::assets
