#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace cookies {

// A question or notice shown to the user and answered with one of its
// buttons. The library builds them; the program's front end shows them.
struct ModalAlert {
    enum class Style { Informational, Warning, Critical };

    Style style = Style::Informational;
    std::string messageText;
    std::string informativeText;
    std::vector<std::string> buttons;
    // Extra detail text shown below the informative text, when present.
    std::optional<std::string> details;

    // Who shows alerts: a function that answers the index of the chosen button.
    using Presenter = std::function<std::size_t(const ModalAlert&)>;
    static void setPresenter(Presenter presenter);

    // Shows the alert on the main thread (waiting for it from other threads)
    // and answers the chosen button's index. Without a front end the alert
    // is logged and its last button is taken.
    std::size_t runModal() const;
};

} // namespace cookies
