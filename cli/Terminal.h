// The one question marrowfen-cli asks of the platform's console.
#pragma once

namespace kest::cli {

bool StandardErrorIsTerminal();

}  // namespace kest::cli
