# Settings and compile flags shared by every target. Bit-exact results are the product: no FMA
# contraction, and none of the options that trade IEEE semantics for speed.
set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
set(CMAKE_CXX_VISIBILITY_PRESET hidden)
set(CMAKE_VISIBILITY_INLINES_HIDDEN ON)

set(TARVIX_SANITIZE "" CACHE STRING "Sanitizers to build with, e.g. address,undefined or thread")
set(TARVIX_ARCH "" CACHE STRING "Target micro-architecture for -march, e.g. x86-64-v3")

# Source paths in fault reports are relative to the repository root.
get_filename_component(TARVIX_REPO_ROOT "${CMAKE_CURRENT_LIST_DIR}/.." REALPATH)

function(tarvix_apply_flags target)
    target_compile_options(${target} PRIVATE
        -O2 -ffp-contract=off
        -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion
        "-fmacro-prefix-map=${TARVIX_REPO_ROOT}/=")
    if(TARVIX_ARCH)
        target_compile_options(${target} PRIVATE "-march=${TARVIX_ARCH}")
    endif()
    if(TARVIX_SANITIZE)
        target_compile_options(${target} PRIVATE
            "-fsanitize=${TARVIX_SANITIZE}" -fno-sanitize-recover=all -fno-omit-frame-pointer -g)
        target_link_options(${target} PRIVATE "-fsanitize=${TARVIX_SANITIZE}")
    endif()
endfunction()

# Element loops in these sources vectorise across elements: at -O2 GCC's very-cheap cost model
# leaves loops of unknown trip count scalar. Lanes keep each element's operations, so the bits.
function(tarvix_vectorise_sources)
    set_source_files_properties(${ARGN} DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
        PROPERTIES COMPILE_OPTIONS "-fvect-cost-model=dynamic")
endfunction()
