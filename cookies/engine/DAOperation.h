#pragma once

#include <any>
#include <atomic>
#include <functional>
#include <memory>
#include <string>

namespace cookies {

// One queued piece of work with a label and an associated object. It wraps a
// shared work item; two operations wrapping the same work item are equal.
class DAOperation {
  public:
    using Work = std::function<void()>;

    // The wrapped work item; a cancelled item that has not started is skipped.
    struct PlatformOperation {
        explicit PlatformOperation(Work w) : work(std::move(w)) {}
        Work work;
        std::atomic<bool> cancelled{false};
    };

    // Wraps a new work item that calls `work` when run (the target, action
    // and argument are bound into it).
    static std::shared_ptr<DAOperation> operationWithTarget(Work work, std::any object = {});
    // Wraps an existing work item.
    static std::shared_ptr<DAOperation> operationWithOperation(std::shared_ptr<PlatformOperation> operation,
                                                               std::string name);

    explicit DAOperation(std::shared_ptr<PlatformOperation> operation);

    const std::string& name() const { return name_; }
    void setName(std::string name) { name_ = std::move(name); }
    const std::any& object() const { return object_; }
    void setObject(std::any object) { object_ = std::move(object); }
    const std::shared_ptr<PlatformOperation>& operation() const { return operation_; }

    bool isEqual(const DAOperation& other) const { return operation_ == other.operation_; }
    bool operator==(const DAOperation& other) const { return isEqual(other); }

    std::string description() const;

  private:
    std::string name_;
    std::any object_;
    std::shared_ptr<PlatformOperation> operation_;
};

using DAOperationPtr = std::shared_ptr<DAOperation>;

} // namespace cookies
