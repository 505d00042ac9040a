# SPDX-License-Identifier: MIT
# fish completion for tessaloom-view: the options --help lists, their values,
# and OBJ models.
complete -c tessaloom-view -f -k -a '(__fish_complete_suffix .obj)'
complete -c tessaloom-view -l output -r -F -d 'Render headless and write the picture to FILE'
complete -c tessaloom-view -l resolution -x -d 'Image or window size in pixels (W,H)'
complete -c tessaloom-view -l rotate -x -d 'Starting rotation in degrees (X,Y,Z)'
complete -c tessaloom-view -l up -x -a '+X -X +Y -Y +Z -Z' -d "The model's axis that points up"
complete -c tessaloom-view -l projection -x -a 'perspective orthographic' -d 'Perspective or orthographic projection'
complete -c tessaloom-view -l lights -x -a 'neutral library' -d 'Which lights show the model'
complete -c tessaloom-view -l crease-angle -x -a '0 30 60 90 180' -d 'Smooth faces without normals up to this angle'
complete -c tessaloom-view -l no-axes -d 'Hide the axes and the grid'
complete -c tessaloom-view -l fixed-function -d 'Draw through fixed-function OpenGL only'
complete -c tessaloom-view -l background -x -d 'Background colour (R,G,B from 0 to 1)'
complete -c tessaloom-view -l no-background -d 'With --output: a transparent background, the model alone'
complete -c tessaloom-view -l verbose -x -a 'quiet warning info' -d 'How much is said'
complete -c tessaloom-view -l quiet -d 'Errors only'
complete -c tessaloom-view -l watch -d 'Read the model again whenever its file changes'
complete -c tessaloom-view -l wait-on-error -d 'Show why a model cannot be read in the window until a key'
complete -c tessaloom-view -l info -x -a 'text json' -d "Print the models' statistics and draw nothing"
complete -c tessaloom-view -s h -l help -d 'Show the help and exit'
complete -c tessaloom-view -s v -l version -d 'Show the version and exit'
