#!/bin/bash
# Fails when a front end (src/cli, src/ui, src/gui) reaches an engine/, dvd/,
# check/ or burn/ header, directly or through the project headers it includes. The
# front ends talk to the application session in app/ only.
src="${1:-src}"
status=0
for front in cli ui gui; do
    [ -d "$src/$front" ] || continue
    while IFS= read -r -d '' file; do
        # Breadth-first walk over the quoted includes reachable from the file.
        declare -A seen=()
        queue=("${file#"$src"/}")
        chain=("${file#"$src"/}")
        while [ ${#queue[@]} -gt 0 ]; do
            current="${queue[0]}"
            via="${chain[0]}"
            queue=("${queue[@]:1}")
            chain=("${chain[@]:1}")
            while IFS= read -r inc; do
                case "$inc" in
                engine/* | burn/* | dvd/* | check/*)
                    echo "front end reaches a lower layer: $via -> $inc"
                    status=1
                    ;;
                *)
                    if [ -z "${seen[$inc]+x}" ] && [ -f "$src/$inc" ]; then
                        seen[$inc]=1
                        queue+=("$inc")
                        chain+=("$via -> $inc")
                    fi
                    ;;
                esac
            done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$src/$current")
        done
        unset seen
    done < <(find "$src/$front" -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.hpp' -o -name '*.cc' \) -print0 | sort -z)
done
exit $status
