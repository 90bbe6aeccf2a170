# bash completion for quillmoor. The program itself answers what may come
# next (`quillmoor --complete -- WORD...`), so this never drifts from it.
_quillmoor() {
    local cur=${COMP_WORDS[COMP_CWORD]}
    local line kind=
    COMPREPLY=()
    while IFS= read -r line; do
        case $line in
            @files) kind=files ;;
            @folders) kind=folders ;;
            '') ;;
            *) COMPREPLY+=("$(printf '%q' "$line")") ;;
        esac
    done < <("${COMP_WORDS[0]}" --complete -- "${COMP_WORDS[@]:1:COMP_CWORD}" 2> /dev/null)
    if [[ $kind ]]; then
        compopt -o filenames 2> /dev/null
        local flag=-f
        [[ $kind == folders ]] && flag=-d
        mapfile -t -O "${#COMPREPLY[@]}" COMPREPLY < <(compgen "$flag" -- "$cur")
    fi
}
complete -F _quillmoor quillmoor
