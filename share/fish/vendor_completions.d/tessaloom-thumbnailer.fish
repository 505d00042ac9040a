# SPDX-License-Identifier: MIT
# fish completion for tessaloom-thumbnailer: the options --help lists, their
# values, the OBJ model and the PNG file written.
complete -c tessaloom-thumbnailer -F
complete -c tessaloom-thumbnailer -s s -l size -x -a '128 256 512 1024' -d 'Side of the thumbnail in pixels'
complete -c tessaloom-thumbnailer -l max-file-size -x -d 'Skip models larger than BYTES'
complete -c tessaloom-thumbnailer -l crease-angle -x -a '0 30 60 90 180' -d 'Smooth faces without normals up to this angle'
complete -c tessaloom-thumbnailer -l up -x -a '+X -X +Y -Y +Z -Z' -d "The model's axis that points up"
complete -c tessaloom-thumbnailer -l fixed-function -d 'Draw through fixed-function OpenGL only'
complete -c tessaloom-thumbnailer -s h -l help -d 'Show the help and exit'
complete -c tessaloom-thumbnailer -s v -l version -d 'Show the version and exit'
