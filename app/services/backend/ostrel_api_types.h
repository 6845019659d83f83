#pragma once

#include <QString>
#include <optional>

namespace ostrel {

// The outcome of a feedback submission: delivered now, or queued offline (then every other field is empty).
struct FeedbackSubmitResult {
    bool delivered = false;
    std::optional<QString> ticketId;
    std::optional<QString> status;
    std::optional<int> targetSlaDays;
};

// One Discover reaction; every text may be absent.
struct DiscoverFeedback {
    std::optional<QString> category;
    std::optional<QString> countryCode;
    std::optional<QString> itemId;
    std::optional<QString> language;
    std::optional<QString> reaction;
    std::optional<QString> section;
    std::optional<QString> title;
    std::optional<QString> url;
};

} // namespace ostrel
