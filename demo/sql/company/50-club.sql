-- The club membership vertical: fees, liquidations, members' additional data, fee types and
-- status periods, master tables, roles, data templates and collectors, with demo members.

ALTER TABLE GVA14 ADD FECHA_ALTA DATETIME NULL;
ALTER TABLE GVA14 ADD CUMPLEANIO DATETIME NULL;
ALTER TABLE GVA14 ADD FECHA_MODI DATETIME NULL;

CREATE TABLE CuotaSocio (
  IdCuotaSocio INT PRIMARY KEY,
  cod_client VARCHAR(6) NOT NULL,
  periodo VARCHAR(4) NOT NULL,
  cuota INT NOT NULL,
  TipoCuota INT NOT NULL,
  f_emision DATETIME NULL,
  f_vencimiento DATETIME NULL,
  f_pago DATETIME NULL,
  f_rendicion DATETIME NULL,
  estado VARCHAR(3) NOT NULL,
  importe DECIMAL(18,2) NULL,
  interes DECIMAL(18,2) NULL,
  comision DECIMAL(18,2) NULL,
  cobrador VARCHAR(10) NULL,
  IdLiquidacion INT NULL,
  mp_preference_id VARCHAR(100) NULL,
  p360_id VARCHAR(100) NULL
);
CREATE INDEX CuotaSocio_cliente ON CuotaSocio (cod_client, periodo, cuota, TipoCuota);
CREATE INDEX CuotaSocio_liquidacion ON CuotaSocio (IdLiquidacion);

CREATE TABLE CuotaSocialLQ (
  IdLiquidacion INT PRIMARY KEY,
  fecha DATETIME NULL,
  cobrador VARCHAR(10) NULL,
  importe DECIMAL(18,2) NULL,
  comision DECIMAL(18,2) NULL,
  t_comp VARCHAR(3) NULL,
  n_comp VARCHAR(14) NULL
);

CREATE TABLE ClientesAD (
  Codigo VARCHAR(6) PRIMARY KEY,
  FechaAcepta DATETIME NULL,
  FechaBaja DATETIME NULL,
  FechaReingreso DATETIME NULL,
  FechaIngreso DATETIME NULL,
  FechaNacido DATETIME NULL,
  Acta VARCHAR(20) NULL,
  ActaVivienda VARCHAR(20) NULL,
  NroLote VARCHAR(10) NULL,
  Manzana VARCHAR(10) NULL,
  EstadoCivil INT NULL,
  Nacionalidad INT NULL,
  Profesion INT NULL,
  TipoSocio INT NULL,
  Ubicacion INT NULL
);

CREATE TABLE ClubClientes_datos (
  cod_plantilla VARCHAR(20) NOT NULL,
  cod_client VARCHAR(6) NOT NULL,
  titulo VARCHAR(60) NOT NULL,
  tipo_dato VARCHAR(20) NULL,
  exigible VARCHAR(1) NULL,
  valor VARCHAR(255) NULL,
  n_renglon INT NULL
);
CREATE INDEX ClubClientes_datos_cliente ON ClubClientes_datos (cod_client, cod_plantilla);

CREATE TABLE ClientesConceptos (
  Codigo VARCHAR(6) NOT NULL,
  TipoCuota INT NOT NULL,
  Fecha DATETIME NULL,
  Habilitado VARCHAR(1) NULL,
  PRIMARY KEY (Codigo, TipoCuota)
);

CREATE TABLE ClubClienteTramos (
  cod_client VARCHAR(6) NOT NULL,
  tipo_tramo VARCHAR(50) NOT NULL,
  fecha_desde DATETIME NULL,
  fecha_hasta DATETIME NULL,
  observacion VARCHAR(255) NULL
);
CREATE INDEX ClubClienteTramos_cliente ON ClubClienteTramos (cod_client, tipo_tramo);

CREATE TABLE MTipoCuota (
  IdTipoCuota INT PRIMARY KEY,
  Descripcion VARCHAR(50) NULL,
  Importe DECIMAL(18,2) NULL,
  Comision DECIMAL(18,2) NULL,
  Mora DECIMAL(18,2) NULL,
  cod_articu VARCHAR(15) NULL
);

-- The id is the database's, given on insert.
CREATE TABLE ClubTipoTramo (
  id INTEGER PRIMARY KEY,
  tipo_tramo VARCHAR(50) NOT NULL,
  afecta_antiguedad VARCHAR(1) NULL,
  afecta_genera_cuota VARCHAR(1) NULL
);

CREATE TABLE MTipoSocio (IdTipoSocio INT PRIMARY KEY, TipoSocio VARCHAR(50) NULL);
CREATE TABLE MEstadoCivil (IdEstadoCivil INT PRIMARY KEY, EstadoCivil VARCHAR(50) NULL);
CREATE TABLE MNacionalidad (IdNacionalidad INT PRIMARY KEY, Nacionalidad VARCHAR(50) NULL);
CREATE TABLE MProfesion (IdProfesion INT PRIMARY KEY, Profesion VARCHAR(50) NULL);
CREATE TABLE MUbicacion (IdUbicacion INT PRIMARY KEY, Ubicacion VARCHAR(50) NULL);

CREATE TABLE ClubRoles (
  IdRol INT PRIMARY KEY,
  Descripcion VARCHAR(60) NULL,
  json_menu VARCHAR(MAX) NULL,
  AccesoTotal INT NULL
);

CREATE TABLE ClubRolesUsuario (
  IdRol INT NOT NULL,
  Usuario VARCHAR(30) NOT NULL
);

CREATE TABLE ClubPlantilla (
  cod_plantilla VARCHAR(20) PRIMARY KEY,
  desc_plantilla VARCHAR(60) NULL
);

CREATE TABLE ClubPlantilla_det (
  cod_plantilla VARCHAR(20) NOT NULL,
  titulo VARCHAR(60) NULL,
  tipo_dato VARCHAR(20) NULL,
  exigible VARCHAR(1) NULL,
  valor_defecto VARCHAR(255) NULL,
  lista_datos VARCHAR(MAX) NULL,
  n_renglon INT NULL,
  ancho VARCHAR(10) NULL,
  editable VARCHAR(1) NULL
);

CREATE TABLE ClubCobrador (
  usuario VARCHAR(30) PRIMARY KEY,
  cod_vendedor VARCHAR(10) NULL,
  clientes VARCHAR(1) NULL,
  consulta VARCHAR(1) NULL,
  cobro VARCHAR(1) NULL,
  recibo_cta VARCHAR(1) NULL,
  cuenta_fondo INT NULL,
  talonario INT NULL
);

-- Demo members: five active ones of two collectors' seller codes, one dated 01/01/1900 (the
-- ERP's empty disable date) and one disabled in 2023.
INSERT INTO GVA14 (ID_GVA14, COD_CLIENT, RAZON_SOCI, CUIT, ID_CATEGORIA_IVA, COND_VTA, E_MAIL,
                   DOMICILIO, LOCALIDAD, C_POSTAL, TIPO_DOC, COD_VENDED, COD_ZONA, COD_PROVIN,
                   FECHA_INHA, FECHA_ALTA, CUMPLEANIO) VALUES
  (501, 'S00001', 'Acosta, Rubén', '20111111112', 1, 1, 'racosta@club.example', 'Mitre 10',
   'Mendoza', '5500', 96, 'V1', '01', '13', NULL, '20100301 00:00:00', '19800515 00:00:00'),
  (502, 'S00002', 'Benítez, Marta', '27222222223', 1, 1, 'mbenitez@club.example', 'Salta 22',
   'Mendoza', '5500', 96, 'V1', '01', '13', NULL, '20240415 00:00:00', '19901120 00:00:00'),
  (503, 'S00003', 'Castro, Julio', '20333333334', 1, 1, NULL, 'Lavalle 3', 'Godoy Cruz',
   '5501', 96, '2', '02', '13', NULL, '20241210 00:00:00', '20000101 00:00:00'),
  (504, 'S00004', 'Díaz, Elena', '27444444445', 1, 1, NULL, 'Paso 44', 'Maipú', '5515', 96, '2',
   '02', '13', '19000101 00:00:00', '20180101 00:00:00', '19751003 00:00:00'),
  (505, 'S00005', 'Escobar, Hugo', '20555555556', 1, 1, NULL, 'Jujuy 5', 'Mendoza', '5500', 96,
   'V1', '01', '13', '20230601 00:00:00', '20150101 00:00:00', '19600101 00:00:00'),
  (506, 'S00006', 'Funes, Irma', '27666666667', 1, 1, NULL, 'Perú 66', 'Luján', '5507', 96, '3',
   '01', '13', NULL, '20200701 00:00:00', '19850707 00:00:00');

INSERT INTO MTipoSocio (IdTipoSocio, TipoSocio) VALUES (1, 'Activo'), (2, 'Cadete'), (3, 'Vitalicio');
INSERT INTO MEstadoCivil (IdEstadoCivil, EstadoCivil) VALUES (1, 'Soltero/a'), (2, 'Casado/a');
INSERT INTO MNacionalidad (IdNacionalidad, Nacionalidad) VALUES (1, 'Argentina'), (2, 'Chilena');
INSERT INTO MProfesion (IdProfesion, Profesion) VALUES (1, 'Docente'), (2, 'Comerciante'),
  (3, 'Médico/a');
INSERT INTO MUbicacion (IdUbicacion, Ubicacion) VALUES (1, 'Sede central'), (2, 'Anexo');

-- Fee types 1 ('Cuota social', 15000) and 2 ('Pileta temporada de verano', 4500.5) come with
-- the coupon's demo in 90-reportes.sql.
INSERT INTO MTipoCuota (IdTipoCuota, Descripcion, Importe, Comision, Mora, cod_articu) VALUES
  (3, 'Bonificada', 0, 0, 0, 'R006');

INSERT INTO ClubTipoTramo (id, tipo_tramo, afecta_antiguedad, afecta_genera_cuota) VALUES
  (1, 'Licencia', 'S', 'S'),
  (2, 'Suspensión', 'N', 'N');

INSERT INTO ClientesAD (Codigo, FechaAcepta, FechaBaja, FechaReingreso, FechaIngreso,
                        FechaNacido, Acta, ActaVivienda, NroLote, Manzana, EstadoCivil,
                        Nacionalidad, Profesion, TipoSocio, Ubicacion) VALUES
  ('S00001', '20100301 00:00:00', '19000101 00:00:00', '19000101 00:00:00', '20100301 00:00:00',
   '19800515 00:00:00', 'A-101', '', '12', 'B', 2, 1, 1, 1, 1),
  ('S00002', '20240415 00:00:00', '19000101 00:00:00', '19000101 00:00:00', '20240415 00:00:00',
   '19901120 00:00:00', 'A-102', '', '', '', 1, 1, 2, 2, 1),
  ('S00004', '20180101 00:00:00', '19000101 00:00:00', '19000101 00:00:00', '20180101 00:00:00',
   '19751003 00:00:00', 'A-104', '', '', '', 2, 2, 3, 1, 2);

INSERT INTO ClientesConceptos (Codigo, TipoCuota, Fecha, Habilitado) VALUES
  ('S00001', 1, '20240101 00:00:00', 'S'),
  ('S00001', 2, '20240101 00:00:00', 'S'),
  ('S00002', 1, '20240101 00:00:00', 'S'),
  ('S00003', 1, '20240101 00:00:00', 'S'),
  ('S00004', 1, '20240101 00:00:00', 'S'),
  ('S00005', 1, '20240101 00:00:00', 'S'),
  ('S00006', 3, '20240101 00:00:00', 'S');

-- A paid fee in an invoiced liquidation, a pending one, and a liquidation not yet invoiced;
-- their ids stand far above where the fee counter starts.
INSERT INTO CuotaSocialLQ (IdLiquidacion, fecha, cobrador, importe, comision, t_comp, n_comp)
  VALUES (1, '20231215 00:00:00', 'V1', 15000, 750, 'FAC', 'B0000200000001'),
         (2, '20231220 00:00:00', 'V1', 4500.5, 0, 'FAC', '');
INSERT INTO CuotaSocio (IdCuotaSocio, cod_client, periodo, cuota, TipoCuota, f_emision,
                        f_vencimiento, f_pago, f_rendicion, estado, importe, interes, comision,
                        cobrador, IdLiquidacion) VALUES
  (9101, 'S00001', '2023', 12, 1, '20231201 00:00:00', '20231210 00:00:00', '20231215 00:00:00',
   '19000101 00:00:00', 'PAG', 15000, 0, 750, 0, 1),
  (9102, 'S00001', '2023', 11, 2, '20231101 00:00:00', '20231110 00:00:00', '19000101 00:00:00',
   '19000101 00:00:00', 'PEN', 4500.5, 0, 0, 0, 0);

INSERT INTO ClubRoles (IdRol, Descripcion, json_menu, AccesoTotal) VALUES
  (1, 'Administración', '{"menu":["socios","cuotas"]}', 1),
  (2, 'Cobranza', '{"menu":["cobros"]}', 0);
INSERT INTO ClubRolesUsuario (IdRol, Usuario) VALUES (1, 'SUPERVISOR'), (2, 'VENDEDOR');

INSERT INTO ClubPlantilla (cod_plantilla, desc_plantilla) VALUES ('DEP', 'Deportes');
INSERT INTO ClubPlantilla_det (cod_plantilla, titulo, tipo_dato, exigible, valor_defecto,
                               lista_datos, n_renglon, ancho, editable) VALUES
  ('DEP', 'Disciplina', 'LISTA', 'S', '', 'Fútbol;Natación;Tenis', 1, '0', 'S'),
  ('DEP', 'Categoría', 'TEXTO', 'N', '', '', 2, '0', 'S');
INSERT INTO ClubClientes_datos (cod_plantilla, cod_client, titulo, tipo_dato, exigible, valor,
                                n_renglon) VALUES
  ('DEP', 'S00001', 'Disciplina', 'LISTA', 'S', 'Tenis', 1);

-- VENDEDOR collects for seller V1 and sees only its members; SUPERVISOR has no row.
INSERT INTO ClubCobrador (usuario, cod_vendedor, clientes, consulta, cobro, recibo_cta,
                          cuenta_fondo, talonario) VALUES
  ('VENDEDOR', 'V1', 'N', 'P', 'S', 'N', 1, 2);
