# The Debian package, made by CPack from the install rules (packaging/):
#   cmake -S . -B build/package -DCMAKE_BUILD_TYPE=Release -DTOVRA_BUILD_TESTS=OFF
#   cmake --build build/package && (cd build/package && cpack -G DEB)
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tovra-email)
set(CPACK_PACKAGE_VENDOR Marrowtek)
set(CPACK_PACKAGE_VERSION 0.1.0)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Tovra Email - clean, calm email for everyone")
set(CPACK_PACKAGE_DESCRIPTION "A desktop e-mail client (tovra_email) and a command-line mail program (tovramail)
for scripts and AI assistants, sharing one configuration.")
set(CPACK_PACKAGE_CONTACT "Marrowtek <support@tovra.email>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION mail)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://tovra.email)
# Dependencies of the linked libraries found by dpkg-shlibdeps; the core
# loads these few at run time by name, so no link shows them (OpenSSL for
# TLS among them). Nettle is linked, but named too, for tovramail may carry
# it statically. The calendar reads tzdata's compiled zone files. The fonts
# hold every glyph the pages show: DejaVu the text and symbols, Noto Color Emoji
# the icons, a CJK font the full-width plus of the address book (the 7 MB
# Droid Sans Fallback, or Noto CJK); the 91 MB Noto CJK is recommended for
# names in Chinese, Japanese and Korean.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libssl3, libnettle8, libcurl4, libgmime-3.0-0, libxml2, libglib2.0-0, tzdata, \
fonts-dejavu-core, fonts-noto-color-emoji, fonts-droid-fallback | fonts-noto-cjk")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "ca-certificates, fonts-noto-cjk")
include(CPack)
