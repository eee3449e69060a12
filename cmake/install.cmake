# Installation: libraries, headers, kemtrack, a CMake package (kem::kem) and kem.pc.
include(CMakePackageConfigHelpers)

install(TARGETS kem kem_static EXPORT kemTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(DIRECTORY ${CMAKE_SOURCE_DIR}/include/kem DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
        FILES_MATCHING PATTERN "*.h")
if(TARGET kemtrack)
  install(TARGETS kemtrack RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

set(KEM_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/kem)
install(EXPORT kemTargets NAMESPACE kem:: DESTINATION ${KEM_CMAKE_DIR})
configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/kemConfig.cmake.in
                              ${CMAKE_BINARY_DIR}/kemConfig.cmake INSTALL_DESTINATION ${KEM_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/kemConfigVersion.cmake
                                 VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/kemConfig.cmake ${CMAKE_BINARY_DIR}/kemConfigVersion.cmake
        DESTINATION ${KEM_CMAKE_DIR})

file(RELATIVE_PATH KEM_PC_PREFIX_REL "/p/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/p")
configure_file(${CMAKE_SOURCE_DIR}/cmake/kem.pc.in ${CMAKE_BINARY_DIR}/kem.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/kem.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# The licence and the list of changes travel with every installation.
install(FILES ${CMAKE_SOURCE_DIR}/LICENSE ${CMAKE_SOURCE_DIR}/CHANGELOG.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
