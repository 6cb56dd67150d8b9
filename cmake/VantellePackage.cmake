# The framework as a C++ SDK: `cmake --install` puts the headers, the libraries, the resources and a
# package configuration; a host then links it with find_package(Vantelle) and Vantelle::vantelle_ui.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# Everything a host links, leaves first. A library one of these links must be listed too: install(EXPORT)
# refuses a package that would leave a link unresolved.
set(VANTELLE_PACKAGE_TARGETS
  bounded_json nn lindqor ims retail quality platform_h264 platform platform_qt vantelle vantelle_ui)

# In the build tree the same names as in the package, so a host here links as it would outside.
foreach(target IN LISTS VANTELLE_PACKAGE_TARGETS)
  add_library(Vantelle::${target} ALIAS ${target})
  target_compile_features(${target} INTERFACE cxx_std_20)
endforeach()

# Sources include each other from four roots: the repository (platform/...), framework/ (Utils/...),
# engines/ (flow/...) and common/ (json/...). The package keeps that layout under one folder.
set(VANTELLE_INSTALL_INCLUDE ${CMAKE_INSTALL_INCLUDEDIR}/vantelle)
set(VANTELLE_INSTALL_RESOURCES ${CMAKE_INSTALL_DATADIR}/vantelle/resources)
set(VANTELLE_INSTALL_CMAKE ${CMAKE_INSTALL_LIBDIR}/cmake/Vantelle)

install(TARGETS ${VANTELLE_PACKAGE_TARGETS} EXPORT VantelleTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${VANTELLE_INSTALL_INCLUDE} ${VANTELLE_INSTALL_INCLUDE}/framework
                       ${VANTELLE_INSTALL_INCLUDE}/engines ${VANTELLE_INSTALL_INCLUDE}/common)
install(EXPORT VantelleTargets NAMESPACE Vantelle:: DESTINATION ${VANTELLE_INSTALL_CMAKE})

install(DIRECTORY ${PROJECT_SOURCE_DIR}/platform ${PROJECT_SOURCE_DIR}/framework
  DESTINATION ${VANTELLE_INSTALL_INCLUDE} FILES_MATCHING PATTERN "*.h")
install(DIRECTORY ${PROJECT_SOURCE_DIR}/engines/ DESTINATION ${VANTELLE_INSTALL_INCLUDE}/engines
  FILES_MATCHING PATTERN "*.h" PATTERN testing EXCLUDE PATTERN placeholders EXCLUDE)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/common/ DESTINATION ${VANTELLE_INSTALL_INCLUDE}/common
  FILES_MATCHING PATTERN "*.h")

# The resources of the source tree and those the build writes (the placeholder networks), in one folder.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/resources/ ${PROJECT_BINARY_DIR}/resources/
  DESTINATION ${VANTELLE_INSTALL_RESOURCES})

configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/VantelleConfig.cmake.in
  ${PROJECT_BINARY_DIR}/package/VantelleConfig.cmake
  INSTALL_DESTINATION ${VANTELLE_INSTALL_CMAKE}
  PATH_VARS VANTELLE_INSTALL_RESOURCES)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/package/VantelleConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/package/VantelleConfig.cmake ${PROJECT_BINARY_DIR}/package/VantelleConfigVersion.cmake
  DESTINATION ${VANTELLE_INSTALL_CMAKE})
