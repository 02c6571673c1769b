# Read by CPack for each generator: the archives hold the "archive" component, the Debian
# package the "deb" one.
if(CPACK_GENERATOR STREQUAL "DEB")
  set(CPACK_COMPONENTS_ALL deb)
else()
  set(CPACK_COMPONENTS_ALL archive)
endif()
