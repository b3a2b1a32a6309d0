#pragma once

#include <QTemporaryDir>

#include <optional>

// Qt keeps per-user runtime files in XDG_RUNTIME_DIR, which a login session provides.
// A program started outside one (a CI job, a root shell) gets a private folder of its own
// for as long as this object lives, instead of Qt's warning and its shared fallback.
// Create it before the application object; child processes inherit the folder.
class PrivateRuntimeFolder {
public:
    PrivateRuntimeFolder();

private:
    std::optional<QTemporaryDir> folder_;
};
