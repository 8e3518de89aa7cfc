# Sourced by the scripts that run Wine (tools/wine_run.sh, tools/wine_env.sh and the scripts that
# test or time how it runs): sets the array `wine` to the command that runs a Windows program.
# Without address randomization, which every program that Wine starts from this one inherits. This
# Wine has no preloader to keep 0x7ffe0000 free, where each process maps its shared user data before
# it reaches the wineserver; the kernel puts the loader's heap anywhere in the 1 GB after the loader
# (0x7d000000), and now and then (one process in a few thousand) it lay there: the process ended with
# "failed to map the shared user data" and its start failed with ERROR_INTERNAL_ERROR.
wine=(setarch "$(uname -m)" --addr-no-randomize /usr/lib/wine/wine64)
# Where the system forbids it (a container's default seccomp filter refuses that personality), Wine
# runs as it is: tools/wine_address_layout_test.sh then skips and says why, and a start that fails
# so is run again by tools/wine_run.sh.
"${wine[@]:0:3}" true 2>/dev/null || wine=(/usr/lib/wine/wine64)
