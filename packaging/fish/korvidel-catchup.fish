# fish completion for korvidel-catchup: its options, nothing after --days (a number), and the
# file names of the state file and the command file. As korvidel-catchup reads them, options
# and file names come in any order, the options end at "--", and two file names end the line.
# fish loads it from a directory of $fish_complete_path, such as
# /usr/share/fish/vendor_completions.d.

# How many file names come before the word being completed, counted as korvidel-catchup
# counts them, and "options" after the count while the options have not been ended.
function __korvidel_catchup_files
    set -l files 0
    set -l options_end 0
    set -l value 0
    for word in (commandline -opc)[2..-1]
        if test $value = 1
            set value 0
        else if test $options_end = 1
            set files (math $files + 1)
        else if test "$word" = --
            set options_end 1
        else if test "$word" = --days
            set value 1
        else if not string match -q -- '-?*' $word
            set files (math $files + 1)
        end
    end
    if test $options_end = 0
        echo $files options
    else
        echo $files
    end
end

complete -c korvidel-catchup -n '__korvidel_catchup_files | string match -q "* options"' \
    -l days -x -d 'Catch up at most the last N days'
complete -c korvidel-catchup -n '__korvidel_catchup_files | string match -q "* options"' \
    -l quiet -d 'Write nothing on standard output unless a line is due'
complete -c korvidel-catchup -n '__korvidel_catchup_files | string match -q "* options"' \
    -l help -d 'Show the usage text'
complete -c korvidel-catchup -n '__korvidel_catchup_files | string match -q "* options"' \
    -l version -d 'Show the version'
# The state file and the command file, and no more.
complete -c korvidel-catchup -n '__korvidel_catchup_files | string match -q -r "^[2-9]"' -f
