# The Debian package: `cpack -G DEB` in the build folder (or the `package` target) writes
# wavelot_<version>_<arch>.deb, installing under /usr, with its Depends computed from the
# programs' libraries by dpkg-shlibdeps (package dpkg-dev).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME wavelot)
set(CPACK_PACKAGE_VENDOR "Brindle Audio Software")
set(CPACK_PACKAGE_CONTACT "Wavelot maintainers <maintainers@wavelot.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "split a long recording of a record side or tape into tracks")
# The first line of the Description is the summary above; this is the text below it.
set(CPACK_PACKAGE_DESCRIPTION
    "Wavelot turns one long recording - a record side or a tape transferred to the
computer, a live or radio set, a CD image - into separate tracks. It finds the
tracks by the quiet gaps between them, or cuts the recording into equal parts,
shows the split points on the waveform to be moved, and saves the tracks as
WAV, MP3 with ID3 tags, Ogg Vorbis, AAC, WMA, AIFF or AU files.
.
wavelot-split does the same on the command line, and wavelot-split-archive runs
it over every recording under a folder with GNU parallel.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://wavelot.invalid/")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "parallel")
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
# Only what the programs need at run time; the tests and benchmarks install nothing.
include(CPack)
