# The Debian package (`make package`): the app as /usr/bin/velmorra, the plug-ins in the folders
# hosts search, a desktop entry, icons, AppStream metadata, the all-users folder for packs, and
# the copyright file, changelog and manual page Debian expects. Included by the top-level
# CMakeLists.txt when configured with -DVELMORRA_PACKAGE=ON (and -DCMAKE_INSTALL_PREFIX=/usr).

# The date of this version's release, as the AppStream metadata gives it.
set(VELMORRA_RELEASE_DATE "2026-12-13")
set(VELMORRA_PACKAGE_FILES "${PROJECT_BINARY_DIR}/packaging")
foreach(template com.velmorra.velmorra.metainfo.xml copyright changelog velmorra.1)
    configure_file("${PROJECT_SOURCE_DIR}/packaging/${template}.in" "${VELMORRA_PACKAGE_FILES}/${template}" @ONLY)
endforeach()

# Debian keeps changelogs and manual pages compressed, without names or dates in the header,
# so the package is the same from build to build.
find_program(VELMORRA_GZIP gzip REQUIRED)
add_custom_command(
    OUTPUT "${VELMORRA_PACKAGE_FILES}/changelog.gz" "${VELMORRA_PACKAGE_FILES}/velmorra.1.gz"
    COMMAND "${VELMORRA_GZIP}" -9nkf "${VELMORRA_PACKAGE_FILES}/changelog" "${VELMORRA_PACKAGE_FILES}/velmorra.1"
    DEPENDS "${VELMORRA_PACKAGE_FILES}/changelog" "${VELMORRA_PACKAGE_FILES}/velmorra.1")

# The PNG icons, drawn from the SVG mark by the framework's own renderer.
add_executable(velmorra_icon_render "${PROJECT_SOURCE_DIR}/packaging/IconRender.cpp")
velmorra_use_core(velmorra_icon_render)
velmorra_warnings("${PROJECT_SOURCE_DIR}/packaging/IconRender.cpp")
set(VELMORRA_ICON_SIZES 16 22 24 32 48 64 128 256 512)
set(VELMORRA_ICONS)
foreach(size IN LISTS VELMORRA_ICON_SIZES)
    list(APPEND VELMORRA_ICONS "${VELMORRA_PACKAGE_FILES}/icons/${size}x${size}/apps/velmorra.png")
endforeach()
add_custom_command(OUTPUT ${VELMORRA_ICONS}
    COMMAND velmorra_icon_render "${PROJECT_SOURCE_DIR}/packaging/velmorra.svg" "${VELMORRA_PACKAGE_FILES}/icons"
        ${VELMORRA_ICON_SIZES}
    DEPENDS velmorra_icon_render "${PROJECT_SOURCE_DIR}/packaging/velmorra.svg")
add_custom_target(velmorra_package_files ALL
    DEPENDS ${VELMORRA_ICONS} "${VELMORRA_PACKAGE_FILES}/changelog.gz" "${VELMORRA_PACKAGE_FILES}/velmorra.1.gz")

set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
    WORLD_READ WORLD_EXECUTE)
# Linux commands are lower case.
install(PROGRAMS "$<TARGET_FILE:Velmorra_Standalone>" DESTINATION bin RENAME velmorra)
install(FILES "${PROJECT_SOURCE_DIR}/packaging/velmorra.desktop" DESTINATION share/applications)
install(FILES "${PROJECT_SOURCE_DIR}/packaging/velmorra.svg" DESTINATION share/icons/hicolor/scalable/apps)
install(DIRECTORY "${VELMORRA_PACKAGE_FILES}/icons/" DESTINATION share/icons/hicolor)
install(FILES "${VELMORRA_PACKAGE_FILES}/com.velmorra.velmorra.metainfo.xml" DESTINATION share/metainfo)
install(FILES "${VELMORRA_PACKAGE_FILES}/velmorra.1.gz" DESTINATION share/man/man1)
install(FILES "${VELMORRA_PACKAGE_FILES}/copyright" "${VELMORRA_PACKAGE_FILES}/changelog.gz"
    DESTINATION share/doc/velmorra)
# The all-users folder: packs put here are offered to every user.
install(DIRECTORY DESTINATION share/velmorra/Packs)

# Installed programs and plug-ins carry no symbols. The bundles are copied as folders, which
# the install's own stripping passes over, so every ELF file is stripped here, as Debian's
# tools would (the bundles' files are installed 0644: a plug-in is loaded, not run).
find_program(VELMORRA_STRIP NAMES ${CMAKE_STRIP} strip REQUIRED)
install(CODE "
    set(root \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\")
    file(GLOB_RECURSE elves \"\${root}/bin/velmorra\" \"\${root}/lib/vst3/*.so\" \"\${root}/lib/lv2/*.so\")
    foreach(elf IN LISTS elves)
        execute_process(COMMAND \"${VELMORRA_STRIP}\" --strip-unneeded --remove-section=.comment
            --remove-section=.note \"\${elf}\" RESULT_VARIABLE stripped)
        if(NOT stripped EQUAL 0)
            message(FATAL_ERROR \"could not strip \${elf}\")
        endif()
    endforeach()
")

# Relocations read-only once loaded, as Debian builds its own programs.
foreach(target Velmorra_Standalone Velmorra_VST3 Velmorra_LV2)
    target_link_options(${target} PRIVATE LINKER:-z,relro LINKER:-z,now)
endforeach()

execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE VELMORRA_DEB_ARCH
    OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE dpkg_result)
if(NOT dpkg_result EQUAL 0 OR VELMORRA_DEB_ARCH STREQUAL "")
    message(FATAL_ERROR "dpkg --print-architecture failed: a Debian package is built on Debian")
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME velmorra)
set(CPACK_PACKAGE_VENDOR Quillfern)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "four-track granular synthesizer and sampler")
set(CPACK_PACKAGE_DESCRIPTION
    "Velmorra plays sounds as clouds of grains. Each of its four tracks plays an
audio file, a built-in waveform or a take recorded from the audio input,
through a filter, two LFOs and a shared delay, reverb and shimmer effect,
with a 64-step sequencer per track, presets, multis and packs.

This package holds the standalone instrument (velmorra), which plays through
JACK or ALSA, and the same instrument as VST3 and LV2 plug-ins for audio
workstations.")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Quillfern <${VELMORRA_SUPPORT_EMAIL}>")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${VELMORRA_SITE_URL}")
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE "${VELMORRA_DEB_ARCH}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The window system's extensions the framework opens at run time (the screens, the cursors, the
# shared-memory drawing), which a look at the binaries cannot see.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libxext6, libxinerama1, libxrandr2, libxcursor1, libxrender1")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "jackd2 | pipewire-jack")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
include(CPack)
