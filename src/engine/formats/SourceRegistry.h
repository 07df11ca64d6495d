#pragma once

// Every open source file's format controller (filled in with the controllers).
class SourceRegistry {
public:
    SourceRegistry() = default;
    SourceRegistry(const SourceRegistry&) = delete;
    SourceRegistry& operator=(const SourceRegistry&) = delete;
};
