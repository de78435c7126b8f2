# Installation: the three libraries with their SONAME versions, the public
# headers, the command-line tool (when built), a CMake package giving
# objstore::objstore, and the pkg-config file objstore.pc.
include(CMakePackageConfigHelpers)

set(OBJSTORE_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/objstore)

install(TARGETS objstore tulvex32 zqlista objstore_headers
  EXPORT objstoreTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(DIRECTORY ${CMAKE_SOURCE_DIR}/include/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
  FILES_MATCHING PATTERN "*.h")
install(EXPORT objstoreTargets NAMESPACE objstore:: DESTINATION ${OBJSTORE_CMAKE_DIR})

configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/objstoreConfig.cmake.in
  ${CMAKE_BINARY_DIR}/objstoreConfig.cmake INSTALL_DESTINATION ${OBJSTORE_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/objstoreConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/objstoreConfig.cmake ${CMAKE_BINARY_DIR}/objstoreConfigVersion.cmake
  DESTINATION ${OBJSTORE_CMAKE_DIR})

# The .pc file finds its prefix from where it lies, so that an installation
# moved or made with "cmake --install --prefix" stays usable.
file(RELATIVE_PATH OBJSTORE_PC_TO_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
configure_file(${CMAKE_SOURCE_DIR}/cmake/objstore.pc.in ${CMAKE_BINARY_DIR}/objstore.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/objstore.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
