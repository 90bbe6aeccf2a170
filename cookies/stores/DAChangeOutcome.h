#pragma once

#include <string>
#include <utility>

namespace cookies {

// What a store did with one cookie it was asked to remove or insert: the
// cookie left (or entered) the store, there was nothing to do (it was not
// there, or already there), or the change failed, with the reason.
class [[nodiscard]] DAChangeOutcome {
  public:
    enum class Kind { Changed, Unchanged, Failed };

    static DAChangeOutcome changed() { return DAChangeOutcome(Kind::Changed, {}); }
    static DAChangeOutcome unchanged() { return DAChangeOutcome(Kind::Unchanged, {}); }
    static DAChangeOutcome failed(std::string reason) {
        return DAChangeOutcome(Kind::Failed, std::move(reason));
    }

    Kind kind() const { return kind_; }
    bool isChanged() const { return kind_ == Kind::Changed; }
    bool isUnchanged() const { return kind_ == Kind::Unchanged; }
    bool isFailed() const { return kind_ == Kind::Failed; }
    // Why the change failed; empty otherwise.
    const std::string& reason() const { return reason_; }

  private:
    DAChangeOutcome(Kind kind, std::string reason) : kind_(kind), reason_(std::move(reason)) {}
    Kind kind_;
    std::string reason_;
};

} // namespace cookies
