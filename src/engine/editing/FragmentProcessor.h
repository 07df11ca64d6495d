#pragma once

// Fades and normalizes ranges of a document (filled in with gain).
class FragmentProcessor {
public:
    FragmentProcessor() = default;
    FragmentProcessor(const FragmentProcessor&) = delete;
    FragmentProcessor& operator=(const FragmentProcessor&) = delete;
};
