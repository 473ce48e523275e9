# FindAcl: libacl, the POSIX ACL library (Debian: libacl1-dev).
# Gives Acl::Acl, and Acl_FOUND, Acl_INCLUDE_DIR, Acl_LIBRARY.
find_package(PkgConfig QUIET)
if(PkgConfig_FOUND)
    pkg_check_modules(PC_Acl QUIET libacl)
endif()
find_path(Acl_INCLUDE_DIR NAMES sys/acl.h acl/libacl.h HINTS ${PC_Acl_INCLUDE_DIRS})
find_library(Acl_LIBRARY NAMES acl HINTS ${PC_Acl_LIBRARY_DIRS})

include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(Acl REQUIRED_VARS Acl_LIBRARY Acl_INCLUDE_DIR VERSION_VAR PC_Acl_VERSION)
mark_as_advanced(Acl_INCLUDE_DIR Acl_LIBRARY)

if(Acl_FOUND AND NOT TARGET Acl::Acl)
    add_library(Acl::Acl UNKNOWN IMPORTED)
    set_target_properties(Acl::Acl PROPERTIES IMPORTED_LOCATION "${Acl_LIBRARY}"
        INTERFACE_INCLUDE_DIRECTORIES "${Acl_INCLUDE_DIR}")
endif()
