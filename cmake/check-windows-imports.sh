#!/bin/sh
# Fails when a Windows executable imports a DLL that Windows does not bring along
# (the compiler's runtime: libstdc++, libgcc, libwinpthread), which would make it
# depend on files shipped beside it.
#   check-windows-imports.sh OBJDUMP EXE...
objdump=$1
shift
status=0
for exe in "$@"; do
  dlls=$("$objdump" -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: //p')
  if [ -z "$dlls" ]; then
    echo "$exe: no import table found"
    status=1
    continue
  fi
  foreign=$(printf '%s\n' "$dlls" | grep -i '^lib' || true)
  if [ -n "$foreign" ]; then
    echo "$exe needs DLLs that Windows does not have:" $foreign
    status=1
  else
    echo "$exe:" $dlls
  fi
done
exit $status
