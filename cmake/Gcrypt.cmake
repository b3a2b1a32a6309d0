# libgcrypt, which computes the SHA-256 digests (Debian: libgcrypt20-dev, and
# libgcrypt-mingw-w64-dev for the Windows cross builds). Windows programs carry it and
# its libgpg-error inside them, as they carry the C++ runtime, so that they still run
# with nothing but the system's own DLLs beside them.
if(WIN32)
    set(gcrypt_names libgcrypt.a)
    set(gpg_error_names libgpg-error.a)
else()
    set(gcrypt_names gcrypt)
endif()
find_path(GCRYPT_INCLUDE_DIR gcrypt.h REQUIRED)
find_library(GCRYPT_LIBRARY NAMES ${gcrypt_names} REQUIRED)
add_library(Gcrypt::Gcrypt UNKNOWN IMPORTED)
set_target_properties(Gcrypt::Gcrypt PROPERTIES
    IMPORTED_LOCATION ${GCRYPT_LIBRARY}
    INTERFACE_INCLUDE_DIRECTORIES ${GCRYPT_INCLUDE_DIR})
if(WIN32)
    # The shared library brings libgpg-error along; the static one needs it named, and
    # it in turn the system's socket library.
    find_library(GPG_ERROR_LIBRARY NAMES ${gpg_error_names} REQUIRED)
    set_property(TARGET Gcrypt::Gcrypt PROPERTY INTERFACE_LINK_LIBRARIES ${GPG_ERROR_LIBRARY} ws2_32)
endif()
