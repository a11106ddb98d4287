# Sourced by ./run and ./check: makes sure the Debian packages Quim builds with are here.
# As root the missing ones are installed; otherwise they are named and the script stops.
quim_need_packages() {
  local missing=() p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -eq 0 ]; then
    echo "Installing: ${missing[*]}" >&2
    DEBIAN_FRONTEND=noninteractive apt-get update -qq &&
      DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >&2 || return 1
  else
    echo "Quim needs these Debian packages: ${missing[*]}" >&2
    echo "Install them with: sudo apt-get install ${missing[*]}" >&2
    return 1
  fi
}

QUIM_BUILD_PACKAGES=(cmake ninja-build g++ libncurses-dev libarchive-dev libssh-dev pkgconf)
QUIM_TEST_PACKAGES=(libgtest-dev libgmock-dev libbenchmark-dev tmux clang libclang-rt-14-dev zsh dash acl attr lintian
  groff-base man-db dpkg-dev dosfstools mtools libarchive-tools openssh-server openssh-client python3)
