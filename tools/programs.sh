# Sourced by the project's scripts. program_path NAME prints where NAME is installed: found
# through PATH, else in the folders Debian installs programs in, as a login's PATH for an ordinary
# user holds no sbin folder (nginx lives in /usr/sbin). Says so and fails when it is nowhere.
program_path() {
  local dir
  if type -P -- "$1"; then return 0; fi
  for dir in /usr/local/sbin /usr/local/bin /usr/sbin /usr/bin /sbin /bin; do
    if [ -f "$dir/$1" ] && [ -x "$dir/$1" ]; then
      printf '%s\n' "$dir/$1"
      return 0
    fi
  done
  echo "$1 is not installed (not in PATH, /usr/sbin, /usr/bin, /sbin or /bin)" >&2
  return 1
}
