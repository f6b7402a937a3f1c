# What an integrator installs with `cmake --install`: the libraries an application loads and those they
# load by name, side by side in the library folder (the panel script beside them); the public headers in
# a folder of their own; the tools; a pkg-config file for the front library.
#
# The libraries find each other by name in their own folder first (RUNPATH $ORIGIN for what one links),
# and the tools find the libraries from the tools' folder (RUNPATH $ORIGIN/<bin to lib>).
include(GNUInstallDirs)

set(cq_libraries cqapi cqdevstd cqgui setupapi glyphdec RE13B cqaltstd cqctl cqteller)
set(cq_programs cqscan cqsim_program cqbranch cqreg)

file(RELATIVE_PATH cq_bin_to_lib ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
set_target_properties(${cq_libraries} PROPERTIES INSTALL_RPATH "$ORIGIN")
set_target_properties(${cq_programs} PROPERTIES INSTALL_RPATH "$ORIGIN/${cq_bin_to_lib}")

install(TARGETS ${cq_libraries} LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(TARGETS ${cq_programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_LIBRARY_OUTPUT_DIRECTORY}/panel/panel.tce DESTINATION ${CMAKE_INSTALL_LIBDIR}/panel)
file(GLOB cq_public_headers ${CMAKE_SOURCE_DIR}/include/*.h)
install(FILES ${cq_public_headers} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/cqscan)

# The pkg-config file finds its prefix from where it lies, so an installed tree can move.
file(RELATIVE_PATH cq_pc_to_prefix ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" cq_pc_to_prefix "${cq_pc_to_prefix}")
configure_file(${CMAKE_SOURCE_DIR}/cmake/cqapi.pc.in ${CMAKE_BINARY_DIR}/cqapi.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/cqapi.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
