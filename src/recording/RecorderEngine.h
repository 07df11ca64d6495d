#pragma once

// Capture source, receiver and recorder thread (filled in with recording).
class RecorderEngine {
public:
    RecorderEngine() = default;
    RecorderEngine(const RecorderEngine&) = delete;
    RecorderEngine& operator=(const RecorderEngine&) = delete;
};
