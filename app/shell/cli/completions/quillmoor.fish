# fish completion for quillmoor. The program itself answers what may come
# next (`quillmoor --complete -- WORD...`), so this never drifts from it.
function __quillmoor_complete
    set -l typed (commandline -opc)
    set -l current (commandline -ct)
    for line in (command $typed[1] --complete -- $typed[2..-1] "$current" 2>/dev/null)
        switch $line
            case @files
                __fish_complete_path "$current"
            case @folders
                __fish_complete_directories "$current"
            case '*'
                echo $line
        end
    end
end
complete -c quillmoor -f -a '(__quillmoor_complete)'
