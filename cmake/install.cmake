# What an integrator installs with `cmake --install`: the libraries an application loads and those they
# load by name, side by side in the library folder (the panel script beside them); the public headers in
# a folder of their own, with those of the component runtime and the component for a branch client; the
# tools; pkg-config files for the front library and for the component runtime.
#
# The libraries find each other by name in their own folder first (RUNPATH $ORIGIN for what one links),
# and the tools find the libraries from the tools' folder (RUNPATH $ORIGIN/<bin to lib>).
include(GNUInstallDirs)

set(cq_libraries cqapi cqdevstd cqgui setupapi glyphdec RE13B cqaltstd cqctl cqteller cqcom)
set(cq_programs cqscan cqsim_program cqbranch cqreg)

file(RELATIVE_PATH cq_bin_to_lib ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
set_target_properties(${cq_libraries} PROPERTIES INSTALL_RPATH "$ORIGIN")
set_target_properties(${cq_programs} PROPERTIES INSTALL_RPATH "$ORIGIN/${cq_bin_to_lib}")
# cqbranch finds the component and its control where the libraries are.
target_compile_definitions(cqbranch PRIVATE CQ_BIN_TO_LIB="${cq_bin_to_lib}")

install(TARGETS ${cq_libraries} LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(TARGETS ${cq_programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_LIBRARY_OUTPUT_DIRECTORY}/panel/panel.tce DESTINATION ${CMAKE_INSTALL_LIBDIR}/panel)
file(GLOB cq_public_headers ${CMAKE_SOURCE_DIR}/include/*.h)
install(FILES ${cq_public_headers} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/cqscan)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/platform/com/include/com DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/cqscan)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/cqctl/include/cqctl DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/cqscan)

# The pkg-config file finds its prefix from where it lies, so an installed tree can move.
file(RELATIVE_PATH cq_pc_to_prefix ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" cq_pc_to_prefix "${cq_pc_to_prefix}")
foreach(pc cqapi cqcom)
  configure_file(${CMAKE_SOURCE_DIR}/cmake/${pc}.pc.in ${CMAKE_BINARY_DIR}/${pc}.pc @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/${pc}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endforeach()
