#include "driver/KestruneError.h"
#include "session/Session.h"

namespace kest {

bool Session::IsFlashProdSupported() const
{
    const DriverEntryPoints& entry = Entry();
    if (entry.KestDevIsProdSupported == nullptr)
        return false;
    std::uint32_t flag = 0;
    if (entry.KestDevIsProdSupported(state_.DevHandle, state_.FlashId, &flag) == 0)
        RaiseLastError();
    return flag != 0;
}

}  // namespace kest
