# fish completion for korvidel-check: its options, the next seven dates after --date, this
# month and the next eleven after --month, the formats after --format (as the program's --help
# names them), and file names. fish loads it from a directory of $fish_complete_path, such as
# /usr/share/fish/vendor_completions.d.

# The dates come from GNU date, which counts days by the calendar: adding 86400 seconds
# skips or repeats a day near midnight when the clock changes.
function __korvidel_check_dates
    printf '%s\n' today '+1 day' '+2 days' '+3 days' '+4 days' '+5 days' '+6 days' |
        date -f - +%F 2>/dev/null
end

function __korvidel_check_months
    # From the 15th, so that adding months never runs past a month's end.
    set -l mid (date +%Y-%m-15)
    for i in (seq 0 11)
        echo "$mid +$i month"
    end | date -f - +%Y-%m 2>/dev/null
end

# The usage line "korvidel-check --format text|json|... [OPTION]... FILE" of --help.
function __korvidel_check_formats
    korvidel-check --help 2>/dev/null |
        string replace -rf '^ *korvidel-check --format ([^ ]*) .*' '$1' | string split '|'
end

complete -c korvidel-check -l date -x -a '(__korvidel_check_dates)' \
    -d 'Use this date instead of today'
complete -c korvidel-check -l next -x -d 'List the next N dates on which commands run'
complete -c korvidel-check -l month -x -a '(__korvidel_check_months)' \
    -d 'Show that month as a calendar'
complete -c korvidel-check -l since -x \
    -d 'Show what korvidel-catchup would run after a last run on that date'
complete -c korvidel-check -l days -x -d 'With --since: at most the last N days'
complete -c korvidel-check -l strict -d 'Let warnings fail the check too'
complete -c korvidel-check -l format -x -a '(__korvidel_check_formats)' \
    -d 'Write the report in another form'
complete -c korvidel-check -l help -d 'Show the usage text'
complete -c korvidel-check -l version -d 'Show the version'
