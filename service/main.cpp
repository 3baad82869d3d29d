// Entry of the program ovrestservergo: the service, its installer and its controller.
#include "service/core/service.h"

int main(int argc, char** argv) { return ov::service::Main(argc, argv); }
