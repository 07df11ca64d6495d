# SPDX-License-Identifier: GPL-3.0-or-later
# The Debian package: in a Release build, `cpack -G DEB` makes
# corvella_VERSION_ARCH.deb of what `cmake --install` puts under /usr.
# Its Depends come from the libraries the programs link (dpkg-shlibdeps).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME corvella)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "the Corvella developers")
set(CPACK_PACKAGE_CONTACT "Corvella developers <developers@corvella.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "audio editor that cuts MP3 files without re-encoding")
# The long description; CPack indents it and marks the empty line as Debian wants.
set(CPACK_PACKAGE_DESCRIPTION "Corvella is an audio editor for MP3 and WAV files that opens long recordings
at once. It cuts, copies, pastes, deletes and trims parts of a file, splits
it into numbered parts, joins files, normalizes and fades: MP3 files are
edited frame by frame and never decoded and encoded again, so nothing of
their sound is lost.

It also edits ID3 tags, plays files, and records from a sound input or from
what the computer plays into a growing MP3 file. The command corvella-cli
does the same editing without the window.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://corvella.org/)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Not linked, but needed: playback reaches the sound server through ALSA's pulse plugin.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libasound2-plugins")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "pulseaudio | pipewire-pulse")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
