# kz3-host: everything but main() is a library, so that the unit tests drive the same code.
file(GLOB host_core_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
list(REMOVE_ITEM host_core_sources ${CMAKE_CURRENT_SOURCE_DIR}/main.cpp)
add_library(kz3hostcore STATIC ${host_core_sources})
target_include_directories(kz3hostcore PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(kz3hostcore PUBLIC kz3platform kz3node ${CMAKE_DL_LIBS})

add_executable(kz3-host ${CMAKE_CURRENT_SOURCE_DIR}/main.cpp)
target_link_libraries(kz3-host PRIVATE kz3hostcore)

# The desktop front end, when this build has one: FrontEnd.cpp asks it for a window backend.
if(TARGET kz3qt)
  target_link_libraries(kz3hostcore PUBLIC kz3qt)
  target_compile_definitions(kz3hostcore PRIVATE KZ3_HOST_QT=1)
endif()
