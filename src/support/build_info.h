// Build values printed by kem_log_print_library_information; the build system
// defines them, these are the fallbacks.
#ifndef KEM_SUPPORT_BUILD_INFO_H
#define KEM_SUPPORT_BUILD_INFO_H

#ifndef KEM_BUILD_NAME
#define KEM_BUILD_NAME "kem"
#endif
#ifndef KEM_BUILD_DATE
#define KEM_BUILD_DATE __DATE__ " " __TIME__
#endif
#ifndef KEM_BUILD_REVISION
#define KEM_BUILD_REVISION "unknown"
#endif
#ifndef KEM_BUILD_JOB
#define KEM_BUILD_JOB "local"
#endif

#endif
